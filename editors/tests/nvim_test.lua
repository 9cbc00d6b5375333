-- Run by editors/tests/run in headless Neovim started with the README's
-- init.lua (or init.vim) as its only configuration. Writes one "ok - ..." or
-- "not ok - ..." line per check to the file RESULTS (Neovim's own messages
-- go to standard output, in the middle of lines).
-- Environment: SONG (a song with a parse error), OTHER (a second song in the
-- same folder), CHORDS (a song with a chord definition), TAP_LOG (what the
-- editor sent to the server), INIT ("lua" or "vim": the configuration used;
-- with "vim" only the start-up and g:strumwright_mappings = 0 are checked).
--
-- The checks run in a coroutine that gives the main loop back between steps,
-- so keys fed with nvim_feedkeys are read and answered as typed keys are.

local failed = 0
local init = os.getenv("INIT") or "lua"

local results = assert(io.open(assert(os.getenv("RESULTS")), "a"))

local function report(ok, name, detail)
  if not ok then
    failed = failed + 1
  end
  results:write((ok and "ok" or "not ok") .. " - nvim (init." .. init .. "): " .. name
    .. (not ok and detail and (": " .. detail:gsub("\n", "\\n")) or "") .. "\n")
  results:flush()
end

local function check_eq(name, got, want)
  report(vim.deep_equal(got, want), name, "got " .. vim.inspect(got) .. ", want " .. vim.inspect(want))
end

local main

-- Gives the main loop back for `ms` milliseconds.
local function pause(ms)
  vim.defer_fn(function()
    assert(coroutine.resume(main))
  end, ms)
  coroutine.yield()
end

-- Waits up to `ms` milliseconds for `predicate` to hold, giving the main loop back meanwhile.
local function wait_for(predicate, ms)
  local deadline = vim.loop.now() + (ms or 5000)
  while true do
    local ok, result = pcall(predicate)
    if ok and result then
      return result
    end
    if vim.loop.now() > deadline then
      return nil
    end
    pause(20)
  end
end

-- Types `keys` (with mappings) and waits until the main loop has read them all: a
-- command typed after them marks the end.
local function press(keys)
  vim.g.strumwright_test_read = 0
  keys = keys .. "<Cmd>let g:strumwright_test_read = 1<CR>"
  vim.api.nvim_feedkeys(vim.api.nvim_replace_termcodes(keys, true, false, true), "mt", false)
  if not wait_for(function()
    return vim.g.strumwright_test_read == 1
  end) then
    error("the keys " .. keys .. " were not read")
  end
end

local function lines(buf)
  return vim.api.nvim_buf_get_lines(buf or 0, 0, -1, false)
end

local function clients_of(buf)
  return vim.lsp.buf_get_clients(buf)
end

local function floats()
  local found = {}
  for _, win in ipairs(vim.api.nvim_list_wins()) do
    if vim.api.nvim_win_get_config(win).relative ~= "" then
      table.insert(found, win)
    end
  end
  return found
end

local function buffer_map(mode, lhs)
  local map = vim.fn.maparg(lhs, mode, false, true)
  return map.buffer == 1 and map or nil
end

local function finish()
  for _, client in pairs(vim.lsp.get_active_clients()) do
    client.stop()
  end
  wait_for(function()
    return #vim.lsp.get_active_clients() == 0
  end, 2000)
end

-- What a user's init.vim gets with the mappings turned off.
local function check_init_vim()
  vim.cmd("edit " .. vim.fn.fnameescape(os.getenv("SONG")))
  local buf = vim.api.nvim_get_current_buf()
  check_eq("file type", vim.bo.filetype, "chordpro")
  report(wait_for(function()
    return next(clients_of(buf)) ~= nil
  end, 10000), "server attached to the buffer")
  report(wait_for(function()
    return vim.bo[buf].omnifunc ~= ""
  end), "'omnifunc' set with the mappings off")
  report(vim.fn.exists(":ChordProFormat") == 2, ":ChordProFormat defined with the mappings off")
  check_eq("g:strumwright_mappings = 0 leaves K alone", buffer_map("n", "K"), nil)
  check_eq("g:strumwright_mappings = 0 leaves 'formatexpr' alone", vim.bo.formatexpr, "")
end

local function check_init_lua()
  -- A key the user mapped before is left to the user.
  vim.keymap.set("n", "gO", "<Cmd>let g:user_gO = 1<CR>")

  vim.cmd("edit " .. vim.fn.fnameescape(os.getenv("SONG")))
  local buf = vim.api.nvim_get_current_buf()

  check_eq("file type", vim.bo.filetype, "chordpro")
  check_eq("commentstring", vim.bo.commentstring, "# %s")

  local function group(line, col)
    return vim.fn.synIDattr(vim.fn.synID(line, col, 1), "name")
  end
  -- {t: Test Song}
  check_eq("syntax: directive name", group(1, 2), "chordproDirectiveName")
  check_eq("syntax: directive value", group(1, 6), "chordproDirectiveValue")
  check_eq("syntax: directive brace", group(1, 1), "chordproDirectiveBrace")
  -- # a comment with [C] in it
  check_eq("syntax: comment line", group(2, 1), "chordproComment")
  check_eq("syntax: chord in a comment is comment", group(2, 19), "chordproComment")
  -- [Am]Hello [C#]world # not a comment
  check_eq("syntax: chord", group(3, 2), "chordproChord")
  check_eq("syntax: chord bracket", group(3, 1), "chordproChordBracket")
  check_eq("syntax: # inside a chord", group(3, 13), "chordproChord")
  check_eq("syntax: # in lyrics is no comment", group(3, 21), "")
  -- [F]Chorus <b>line</b> inside {soc}...{eoc}
  local stack = vim.tbl_map(function(id)
    return vim.fn.synIDattr(id, "name")
  end, vim.fn.synstack(6, 5))
  check_eq("syntax: chorus body", stack[1], "chordproChorus")
  check_eq("syntax: markup tag", group(6, 11), "chordproTag")
  check_eq("syntax: directive after the chorus", group(7, 2), "chordproDirectiveName")

  local attached = wait_for(function()
    return next(clients_of(buf)) ~= nil
  end, 10000)
  report(attached, "server attached to the buffer")
  if not attached then
    return
  end
  local client = vim.lsp.get_client_by_id(next(clients_of(buf)))
  check_eq("client name", client.name, "strumwright")

  local got_diagnostic = wait_for(function()
    return #vim.diagnostic.get(buf) > 0
  end, 10000)
  report(got_diagnostic, "diagnostic published")
  if got_diagnostic then
    local diagnostic = vim.diagnostic.get(buf)[1]
    check_eq("diagnostic message", diagnostic.message, "unclosed chord: expected `]`")
    check_eq("diagnostic place", { diagnostic.lnum, diagnostic.col }, { 3, 12 })
  end

  -- The keys and options the buffer got.
  check_eq("'omnifunc'", vim.bo.omnifunc, "v:lua.vim.lsp.omnifunc")
  check_eq("'formatexpr'", vim.bo.formatexpr, "v:lua.require'strumwright'.formatexpr()")
  for _, key in ipairs({ { "n", "K" }, { "n", "gd" }, { "n", "gr" }, { "n", "\\ca" }, { "x", "\\ca" },
    { "n", "[d" }, { "n", "]d" } }) do
    report(buffer_map(key[1], key[2]) ~= nil, "buffer-local " .. key[1] .. " mapping " .. key[2])
  end
  check_eq("a key the user mapped is left alone", vim.fn.maparg("gO", "n"), "<Cmd>let g:user_gO = 1<CR>")

  -- ]d goes to the diagnostic.
  vim.api.nvim_win_set_cursor(0, { 1, 0 })
  press("]d")
  check_eq("]d moves to the diagnostic", vim.api.nvim_win_get_cursor(0), { 4, 12 })
  for _, win in ipairs(floats()) do
    vim.api.nvim_win_close(win, true)
  end

  -- K on the "m" of [Am] opens a float with the chord's diagram.
  vim.api.nvim_win_set_cursor(0, { 3, 2 })
  press("K")
  local float = wait_for(function()
    return floats()[1]
  end)
  report(float ~= nil, "K opens a float")
  if float then
    local text = table.concat(lines(vim.api.nvim_win_get_buf(float)), "\n")
    report(text:find("x o       o", 1, true) and text:find("Notes: A C E", 1, true),
      "the float shows the diagram of Am", text)
    vim.api.nvim_win_close(float, true)
  end

  -- <C-x><C-o> after "{subt" offers "subtitle"; <C-y> takes it.
  press("Go{subt<C-x><C-o>")
  local items = wait_for(function()
    local info = vim.fn.complete_info({ "items" })
    return #info.items > 0 and info.items
  end)
  check_eq("<C-x><C-o> offers the directive",
    items and vim.tbl_map(function(item) return item.word end, items), { "subtitle" })
  press("<C-y><Esc>")
  check_eq("the completion is inserted", vim.api.nvim_get_current_line(), "{subtitle")
  press("u")

  -- gqq formats the first line only; :ChordProFormat the rest.
  vim.api.nvim_win_set_cursor(0, { 1, 0 })
  press("gqq")
  local after = lines()
  check_eq("gqq formats its line", after[1], "{title: Test Song}")
  check_eq("gqq leaves the other lines", after[5], "{soc}")
  vim.cmd("ChordProFormat")
  check_eq(":ChordProFormat formats the rest", { lines()[5], lines()[7] },
    { "{start_of_chorus}", "{end_of_chorus}" })
  check_eq("formatting keeps the lines that need no change", lines()[3], "[Am]Hello [C#]world # not a comment")

  -- Chords: gd, gr, and the code actions through vim.ui.select.
  vim.cmd("edit! " .. vim.fn.fnameescape(os.getenv("CHORDS")))
  local chords = vim.api.nvim_get_current_buf()
  report(wait_for(function()
    return next(clients_of(chords)) ~= nil and buffer_map("n", "gd")
  end, 10000), "the chord song is attached with its keys")
  vim.api.nvim_win_set_cursor(0, { 3, 16 })
  press("gd")
  check_eq("gd goes to the {define}", wait_for(function()
    local cursor = vim.api.nvim_win_get_cursor(0)
    return cursor[1] == 2 and cursor
  end), { 2, 0 })

  vim.api.nvim_win_set_cursor(0, { 3, 1 })
  press("gr")
  local references = wait_for(function()
    local list = vim.fn.getqflist()
    return #list > 0 and list
  end)
  check_eq("gr lists the chord's definition and uses",
    references and vim.tbl_map(function(item) return { item.lnum, item.col } end, references),
    { { 2, 10 }, { 3, 2 }, { 3, 17 }, { 4, 10 } })
  vim.cmd("cclose")
  vim.cmd("buffer " .. chords)

  local menus = {}
  vim.ui.select = function(choices, opts, on_choice)
    local titles = vim.tbl_map(opts.format_item, choices)
    table.insert(menus, titles)
    for i, title in ipairs(titles) do
      if title == "Transpose up a semitone" then
        return on_choice(choices[i], i)
      end
    end
    on_choice(nil, nil)
  end
  local original = lines()
  vim.api.nvim_win_set_cursor(0, { 4, 1 })
  press("\\ca")
  wait_for(function()
    return not vim.deep_equal(lines(), original)
  end)
  check_eq("\\ca offers the transpositions", menus[1], { "Transpose up a semitone", "Transpose down a semitone" })
  check_eq("\\ca in Normal mode transposes the whole song", lines(), {
    "{title: Chords}",
    "{define: A#m base-fret 1 frets x 0 2 2 1 0}",
    "[A#m]One [C#]two [A#m]three",
    "[G#]four [A#m]five",
  })
  vim.api.nvim_buf_set_lines(0, 0, -1, false, original)
  press("4GV\\ca")
  wait_for(function()
    return not vim.deep_equal(lines(), original)
  end)
  check_eq("V\\ca transposes the selected line only", lines(), {
    "{title: Chords}",
    "{define: Am base-fret 1 frets x 0 2 2 1 0}",
    "[Am]One [C]two [Am]three",
    "[G#]four [A#m]five",
  })
  vim.api.nvim_buf_set_lines(0, 0, -1, false, original)
  press("3G0fOvfw\\ca")
  wait_for(function()
    return not vim.deep_equal(lines(), original)
  end)
  check_eq("v\\ca transposes the selected characters only", lines()[3], "[Am]One [C#]two [Am]three")

  -- A second song under the same root shares the client.
  vim.cmd("edit! " .. vim.fn.fnameescape(os.getenv("OTHER")))
  local other = vim.api.nvim_get_current_buf()
  local shared = wait_for(function()
    return next(clients_of(other)) ~= nil
  end, 10000)
  report(shared and next(clients_of(other)) == client.id, "second buffer reuses the client")
  check_eq("one client running", #vim.lsp.get_active_clients(), 1)

  local log = table.concat(vim.fn.readfile(os.getenv("TAP_LOG")), "\n")
  report(log:find('"initializationOptions":{"extendedFeatures":true}', 1, true) ~= nil,
    "initialize asks for the extended features")

  -- When the server stops, the keys and options go with it.
  client.stop()
  report(wait_for(function()
    return buffer_map("n", "K") == nil and vim.bo.omnifunc == ""
  end), "keys and options are taken away when the server stops")
  report(vim.fn.exists(":ChordProFormat") ~= 2, ":ChordProFormat is taken away when the server stops")

  -- A server that cannot be found is reported once, without an error.
  local notes = {}
  vim.notify = function(message, level)
    table.insert(notes, { message = message, level = level })
  end
  vim.g.strumwright_cmd = "/nonexistent/strumwright-lsp"
  local elsewhere = vim.fn.tempname()
  vim.fn.mkdir(elsewhere, "p")
  for _, name in ipairs({ "a.cho", "b.crd" }) do
    vim.cmd("edit! " .. vim.fn.fnameescape(elsewhere .. "/" .. name))
    check_eq("no client for " .. name .. " when the server is missing", next(clients_of(0)), nil)
  end
  check_eq("missing server reported once", #notes, 1)
  report(notes[1] and notes[1].message:find("/nonexistent/strumwright-lsp", 1, true) ~= nil,
    "the report names the command", vim.inspect(notes))
end

main = coroutine.create(function()
  local ok, err = xpcall(init == "vim" and check_init_vim or check_init_lua, debug.traceback)
  report(ok, "test script ran to its end", not ok and tostring(err) or nil)
  finish()
  vim.cmd(failed == 0 and "qall!" or "cquit! 1")
end)
assert(coroutine.resume(main))
