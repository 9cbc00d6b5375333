-- Run by editors/tests/run in headless Neovim with only editors/vim on the
-- runtime path. Prints one "ok - ..." or "not ok - ..." line per check.
-- Environment: SONG (a song with a parse error), OTHER (a second song in the
-- same folder), TAP_LOG (what the editor sent to the server).

local failed = 0

local function report(ok, name, detail)
  if ok then
    io.stdout:write("ok - nvim: " .. name .. "\n")
  else
    failed = failed + 1
    io.stdout:write("not ok - nvim: " .. name .. (detail and (": " .. detail) or "") .. "\n")
  end
end

local function check_eq(name, got, want)
  report(got == want, name, "got " .. vim.inspect(got) .. ", want " .. vim.inspect(want))
end

local function finish()
  for _, client in pairs(vim.lsp.get_active_clients()) do
    client.stop()
  end
  vim.wait(2000, function()
    return #vim.lsp.get_active_clients() == 0
  end, 50)
  vim.cmd(failed == 0 and "qall!" or "cquit! 1")
end

local ok, err = pcall(function()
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

  local attached = vim.wait(10000, function()
    return next(vim.lsp.buf_get_clients(buf)) ~= nil
  end, 50)
  report(attached, "server attached to the buffer")
  if not attached then
    return
  end
  local client = vim.lsp.get_client_by_id(next(vim.lsp.buf_get_clients(buf)))
  check_eq("client name", client.name, "strumwright")

  local got_diagnostic = vim.wait(10000, function()
    return #vim.diagnostic.get(buf) > 0
  end, 50)
  report(got_diagnostic, "diagnostic published")
  local diagnostics = vim.diagnostic.get(buf)
  if got_diagnostic then
    check_eq("diagnostic message", diagnostics[1].message, "unclosed chord: expected `]`")
    check_eq("diagnostic line", diagnostics[1].lnum, 3)
    check_eq("diagnostic column", diagnostics[1].col, 12)
  end

  -- Hover on the "m" of [Am].
  local params = {
    textDocument = { uri = vim.uri_from_bufnr(buf) },
    position = { line = 2, character = 2 },
  }
  local response = client.request_sync("textDocument/hover", params, 5000, buf)
  local value = response and response.result and response.result.contents and response.result.contents.value
  report(type(value) == "string" and value:find("**Am** (guitar)", 1, true) ~= nil and value:find("```", 1, true) ~= nil,
    "hover on a chord shows its diagram", vim.inspect(response))

  -- Formatting: "{t: Test Song}" becomes "{title: Test Song}".
  local before = vim.api.nvim_buf_get_lines(buf, 0, -1, false)
  if vim.lsp.buf.format then
    vim.lsp.buf.format({ timeout_ms = 5000, bufnr = buf })
  else
    vim.lsp.buf.formatting_sync(nil, 5000)
  end
  local after = vim.api.nvim_buf_get_lines(buf, 0, -1, false)
  report(not vim.deep_equal(before, after), "formatting changes the buffer")
  check_eq("formatted first line", after[1], "{title: Test Song}")

  -- A second song under the same root shares the client.
  vim.cmd("edit! " .. vim.fn.fnameescape(os.getenv("OTHER")))
  local other = vim.api.nvim_get_current_buf()
  local shared = vim.wait(10000, function()
    return next(vim.lsp.buf_get_clients(other)) ~= nil
  end, 50)
  report(shared and next(vim.lsp.buf_get_clients(other)) == client.id, "second buffer reuses the client")
  check_eq("one client running", #vim.lsp.get_active_clients(), 1)

  local log = table.concat(vim.fn.readfile(os.getenv("TAP_LOG")), "\n")
  report(log:find('"initializationOptions":{"extendedFeatures":true}', 1, true) ~= nil,
    "initialize asks for the extended features")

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
    check_eq("no client for " .. name .. " when the server is missing",
      next(vim.lsp.buf_get_clients(0)), nil)
  end
  check_eq("missing server reported once", #notes, 1)
  report(notes[1] and notes[1].message:find("/nonexistent/strumwright-lsp", 1, true) ~= nil,
    "the report names the command", vim.inspect(notes))
end)
report(ok, "test script ran to its end", not ok and tostring(err) or nil)
finish()
