-- Starts strumwright-lsp for ChordPro buffers in Neovim 0.7 and later, and puts
-- its features on keys.
--
-- plugin/strumwright.lua calls attach() for every buffer of file type
-- "chordpro". One client runs per root folder (the nearest folder above the
-- file holding one of the root markers, else the file's own folder) and is
-- shared by all the buffers under it.
--
-- When the server attaches to a buffer, the buffer gets (each only where it is
-- not set or mapped already, by the user or by Neovim itself):
--   'omnifunc'     completion on <C-x><C-o>
--   'formatexpr'   gq{motion} formats the lines it covers (gggqG: the song)
--   K              hover: a chord's diagram, a directive's documentation
--   gd             the chord's {define} or {chord}
--   gr             every place the song names the chord (quickfix list)
--   <leader>ca     code actions (fixes, transposition, chord sheet to
--                  ChordPro): in Normal mode for the song under the cursor,
--                  in Visual mode for the selection
--   gO             the outline: songs and sections (location list)
--   [d  ]d         the previous and the next diagnostic
-- and the command :[range]ChordProFormat (default: the whole buffer).
-- They are taken away again when the server stops.
--
-- Settings, all optional, through require("strumwright").setup({...}) or the
-- g: variables named below:
--   cmd           command and arguments, default { "strumwright-lsp", "--stdio" }
--                 (g:strumwright_cmd may be a list or a single executable path)
--   root_markers  file or folder names that mark a root, default { ".git" }
--   init_options  initializationOptions sent to the server,
--                 default { extendedFeatures = true }
--   on_attach     function(client, bufnr) called when a buffer is attached
--   autostart     false stops plugin/strumwright.lua from attaching buffers
--                 (g:strumwright_autostart = 0 does the same)
--   mappings      false leaves every key and 'formatexpr' alone
--                 (g:strumwright_mappings = 0 does the same); 'omnifunc' and
--                 the commands are set all the same
--   keys          the keys above by name, for example
--                 { code_action = "<leader>a", document_symbol = false }
--                 (false: no key for that feature); names: hover, definition,
--                 references, code_action, document_symbol, prev_diagnostic,
--                 next_diagnostic

local M = {}

local defaults = {
  cmd = nil,
  root_markers = { ".git" },
  init_options = { extendedFeatures = true },
  on_attach = nil,
  autostart = true,
  mappings = true,
  keys = {
    hover = "K",
    definition = "gd",
    references = "gr",
    code_action = "<leader>ca",
    document_symbol = "gO",
    prev_diagnostic = "[d",
    next_diagnostic = "]d",
  },
}

M.config = vim.deepcopy(defaults)

-- Client ids by root folder.
local clients = {}
-- Commands already reported as missing, so the message is shown once.
local reported_missing = {}
-- What attach_features set in a buffer, to be taken away when its client stops:
-- by buffer, { client = id, keys = { { mode, lhs } }, options = { name = true } }.
local features = {}

function M.setup(opts)
  M.config = vim.tbl_deep_extend("force", vim.deepcopy(defaults), opts or {})
  -- Lists are replaced, not merged by index.
  if opts and opts.root_markers then
    M.config.root_markers = opts.root_markers
  end
  if opts and opts.cmd then
    M.config.cmd = opts.cmd
  end
end

local function server_cmd()
  local cmd = M.config.cmd or vim.g.strumwright_cmd
  if type(cmd) == "string" and cmd ~= "" then
    return { cmd, "--stdio" }
  end
  if type(cmd) == "table" and #cmd > 0 then
    return cmd
  end
  return { "strumwright-lsp", "--stdio" }
end

local function root_dir(bufnr)
  local name = vim.api.nvim_buf_get_name(bufnr)
  if name == "" then
    return (vim.uv or vim.loop).cwd()
  end
  local dir = vim.fn.fnamemodify(name, ":p:h")
  local best
  for _, marker in ipairs(M.config.root_markers) do
    local found = vim.fn.finddir(marker, dir .. ";")
    if found == "" then
      found = vim.fn.findfile(marker, dir .. ";")
    end
    if found ~= "" then
      local path = vim.fn.fnamemodify(found, ":p"):gsub("/$", "")
      local root = vim.fn.fnamemodify(path, ":h")
      -- The nearest marker wins.
      if not best or #root > #best then
        best = root
      end
    end
  end
  return best or dir
end

local function live_client(id)
  local client = id and vim.lsp.get_client_by_id(id)
  -- Called with the client as argument: a plain function before Neovim 0.11, a method since.
  if client and not client.is_stopped(client) then
    return client
  end
  return nil
end

-- The running strumwright client of a buffer.
local function buffer_client(bufnr)
  local entry = features[bufnr]
  return entry and live_client(entry.client)
end

local function has_flag(name, default)
  local value = vim.g[name]
  if value == nil then
    return default
  end
  return value ~= 0 and value ~= false
end

local function notify(message, level)
  vim.notify("strumwright: " .. message, level or vim.log.levels.WARN)
end

---- Formatting

-- The lines of `lines` once the server's edits are applied, worked out in a
-- scratch buffer so that Neovim's own rules place the edits.
local function edited_lines(lines, edits, encoding)
  local scratch = vim.api.nvim_create_buf(false, true)
  vim.api.nvim_buf_set_lines(scratch, 0, -1, false, lines)
  local ok, err = pcall(vim.lsp.util.apply_text_edits, edits, scratch, encoding)
  local result = vim.api.nvim_buf_get_lines(scratch, 0, -1, false)
  vim.api.nvim_buf_delete(scratch, { force = true })
  if not ok then
    error(err, 0)
  end
  return result
end

-- Formats the lines first..last (1-based, inclusive) of a buffer: the server
-- formats the whole document, and of the changes only those that touch these
-- lines are made, each as the smallest replacement of lines, so marks and the
-- cursor stay where the text did not change. Returns false with a message
-- when the server could not be asked.
function M.format_lines(bufnr, first, last)
  if bufnr == nil or bufnr == 0 then
    bufnr = vim.api.nvim_get_current_buf()
  end
  local client = buffer_client(bufnr)
  if not client then
    return false, "no language server is running for this buffer"
  end
  local params = {
    textDocument = { uri = vim.uri_from_bufnr(bufnr) },
    options = {
      tabSize = vim.bo[bufnr].tabstop,
      insertSpaces = vim.bo[bufnr].expandtab,
    },
  }
  local response, err
  if vim.fn.has("nvim-0.11") == 1 then
    response, err = client:request_sync("textDocument/formatting", params, 5000, bufnr)
  else
    response, err = client.request_sync("textDocument/formatting", params, 5000, bufnr)
  end
  if not response then
    return false, "the formatting request failed: " .. tostring(err)
  end
  if response.err then
    return false, "the server could not format: " .. tostring(response.err.message)
  end
  local edits = response.result
  if not edits or #edits == 0 then
    return true
  end
  local before = vim.api.nvim_buf_get_lines(bufnr, 0, -1, false)
  local ok, after = pcall(edited_lines, before, edits, client.offset_encoding or "utf-16")
  if not ok then
    return false, "the server's edits do not apply: " .. tostring(after)
  end
  local diff = vim.text and vim.text.diff or vim.diff
  local hunks = diff(table.concat(before, "\n") .. "\n", table.concat(after, "\n") .. "\n",
    { result_type = "indices" })
  -- From the bottom up, so the line numbers of the hunks still to come stay right.
  for i = #hunks, 1, -1 do
    local start_a, count_a, start_b, count_b = unpack(hunks[i])
    -- A hunk that only inserts lines stands after line start_a.
    local touches = count_a > 0 and start_a <= last and start_a + count_a - 1 >= first
      or count_a == 0 and start_a >= first and start_a <= last
    if touches then
      local replacement = {}
      for line = start_b, start_b + count_b - 1 do
        replacement[#replacement + 1] = after[line]
      end
      local from = count_a > 0 and start_a - 1 or start_a
      vim.api.nvim_buf_set_lines(bufnr, from, from + count_a, false, replacement)
    end
  end
  return true
end

-- 'formatexpr': gq formats the lines it covers through the server. Automatic
-- wrapping while typing ('textwidth') stays Vim's own.
function M.formatexpr()
  if vim.tbl_contains({ "i", "R", "ic", "ix" }, vim.fn.mode()) then
    return 1
  end
  local first = vim.v.lnum
  local ok, message = M.format_lines(0, first, first + vim.v.count - 1)
  if not ok then
    notify(message)
  end
  -- Never Vim's own formatting: it would join lyric lines.
  return 0
end

---- Code actions

-- Code actions over the Visual selection, as the server reads a range: the
-- selected characters, or the selected lines after V.
function M.code_action_selection()
  local mode = vim.fn.visualmode()
  local first, last = vim.fn.getpos("'<"), vim.fn.getpos("'>")
  local function length(row)
    return #(vim.api.nvim_buf_get_lines(0, row - 1, row, false)[1] or "")
  end
  -- Mark-like positions: 1-based lines, 0-based byte columns, the end
  -- inclusive; columns past the end of a line (V, or $) stand for its end.
  local start_pos = { first[2], mode == "V" and 0 or math.min(first[3] - 1, length(first[2])) }
  local end_pos = { last[2], mode == "V" and length(last[2]) or math.min(last[3] - 1, length(last[2])) }
  if vim.fn.has("nvim-0.8") == 1 then
    vim.lsp.buf.code_action({ range = { start = start_pos, ["end"] = end_pos } })
  else
    vim.lsp.buf.range_code_action(nil, start_pos, end_pos)
  end
end

---- Keys, options and commands of an attached buffer

local function diagnostic_jump(count)
  if vim.diagnostic.jump then
    vim.diagnostic.jump({ count = count, float = true })
  elseif count > 0 then
    vim.diagnostic.goto_next()
  else
    vim.diagnostic.goto_prev()
  end
end

-- What each key does, by the name the keys setting uses: { mode, rhs, description }.
local key_actions = {
  hover = { { "n", vim.lsp.buf.hover, "ChordPro: hover (chord diagram, directive help)" } },
  definition = { { "n", vim.lsp.buf.definition, "ChordPro: go to the chord's definition" } },
  references = { { "n", vim.lsp.buf.references, "ChordPro: list the chord's uses" } },
  code_action = {
    { "n", vim.lsp.buf.code_action, "ChordPro: code actions for the song" },
    {
      "x",
      ":<C-u>lua require('strumwright').code_action_selection()<CR>",
      "ChordPro: code actions for the selection",
    },
  },
  document_symbol = { { "n", vim.lsp.buf.document_symbol, "ChordPro: outline of songs and sections" } },
  prev_diagnostic = { { "n", function() diagnostic_jump(-1) end, "ChordPro: previous diagnostic" } },
  next_diagnostic = { { "n", function() diagnostic_jump(1) end, "ChordPro: next diagnostic" } },
}
local key_order = {
  "hover", "definition", "references", "code_action", "document_symbol", "prev_diagnostic",
  "next_diagnostic",
}

-- The buffer's commands, by name: { function, attributes }. The commands of the
-- server's next features come here: :ChordProTranspose {n|key} (the song, or
-- the lines of a range), :ChordProCapo and :ChordProPreview.
local commands = {
  ChordProFormat = {
    function(args)
      local ok, message = M.format_lines(0, args.line1, args.line2)
      if not ok then
        notify(message, vim.log.levels.ERROR)
      end
    end,
    { range = "%", desc = "Format the song (or the lines of a range) through strumwright-lsp" },
  },
}

-- A mapping that would be in the way: the key itself, or a longer or shorter
-- key sharing its start, mapped in the buffer or globally.
local function key_taken(mode, lhs)
  return vim.fn.mapcheck(lhs, mode) ~= ""
end

local function set_option(bufnr, entry, name, value)
  if vim.bo[bufnr][name] == "" then
    vim.bo[bufnr][name] = value
    entry.options[name] = true
  end
end

-- Sets the buffer's keys, options and commands for `client`.
local function attach_features(client, bufnr)
  if features[bufnr] then
    features[bufnr].client = client.id
    return
  end
  local entry = { client = client.id, keys = {}, options = {} }
  features[bufnr] = entry
  set_option(bufnr, entry, "omnifunc", "v:lua.vim.lsp.omnifunc")
  if M.config.mappings ~= false and has_flag("strumwright_mappings", true) then
    set_option(bufnr, entry, "formatexpr", "v:lua.require'strumwright'.formatexpr()")
    local keys = M.config.keys or {}
    vim.api.nvim_buf_call(bufnr, function()
      for _, name in ipairs(key_order) do
        local lhs = keys[name]
        if type(lhs) == "string" and lhs ~= "" then
          for _, action in ipairs(key_actions[name]) do
            local mode, rhs, desc = action[1], action[2], action[3]
            if not key_taken(mode, lhs) then
              vim.keymap.set(mode, lhs, rhs, { buffer = bufnr, silent = true, desc = desc })
              table.insert(entry.keys, { mode, lhs })
            end
          end
        end
      end
    end)
  end
  for name, command in pairs(commands) do
    vim.api.nvim_buf_create_user_command(bufnr, name, command[1], command[2])
  end
end

-- Takes away what attach_features set in the buffers of a stopped client.
local function detach_features(client_id)
  for bufnr, entry in pairs(features) do
    if entry.client == client_id then
      features[bufnr] = nil
      if vim.api.nvim_buf_is_valid(bufnr) then
        for _, key in ipairs(entry.keys) do
          pcall(vim.keymap.del, key[1], key[2], { buffer = bufnr })
        end
        for name in pairs(entry.options) do
          vim.bo[bufnr][name] = ""
        end
        for name in pairs(commands) do
          pcall(vim.api.nvim_buf_del_user_command, bufnr, name)
        end
      end
    end
  end
end

local function on_attach(client, bufnr)
  attach_features(client, bufnr)
  if M.config.on_attach then
    M.config.on_attach(client, bufnr)
  end
end

---- Starting the server

-- Attaches the buffer (default: the current one) to the client of its root
-- folder, starting that client first when there is none. Returns the client
-- id, or nil when the server cannot be started.
function M.attach(bufnr)
  if bufnr == nil or bufnr == 0 then
    bufnr = vim.api.nvim_get_current_buf()
  end
  if vim.bo[bufnr].buftype ~= "" then
    return nil
  end
  local root = root_dir(bufnr)
  local id = clients[root]
  if not live_client(id) then
    local cmd = server_cmd()
    if vim.fn.executable(cmd[1]) ~= 1 then
      if not reported_missing[cmd[1]] then
        reported_missing[cmd[1]] = true
        notify("cannot start the language server: '" .. cmd[1] .. "' is not an executable")
      end
      return nil
    end
    local config = {
      name = "strumwright",
      cmd = cmd,
      root_dir = root,
      init_options = M.config.init_options,
      on_attach = on_attach,
      on_exit = function(_, _, client_id)
        if clients[root] == client_id then
          clients[root] = nil
        end
        -- Called outside the main loop, where buffers cannot be changed.
        vim.schedule(function()
          detach_features(client_id)
        end)
      end,
    }
    if vim.lsp.start then
      -- Neovim 0.8 and later: starts the client, or reuses the one with the same name and
      -- root folder, and attaches the buffer.
      id = vim.lsp.start(config, { bufnr = bufnr })
      clients[root] = id
      return id
    end
    -- Neovim 0.7 has no vim.lsp.start.
    id = vim.lsp.start_client(config)
    if not id then
      return nil
    end
    clients[root] = id
  end
  vim.lsp.buf_attach_client(bufnr, id)
  return id
end

-- The client serving a root folder, for tests and status lines.
function M.client_for(bufnr)
  if bufnr == nil or bufnr == 0 then
    bufnr = vim.api.nvim_get_current_buf()
  end
  return live_client(clients[root_dir(bufnr)])
end

return M
