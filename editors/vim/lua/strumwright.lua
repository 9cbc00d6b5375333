-- Starts strumwright-lsp for ChordPro buffers in Neovim 0.7 and later.
--
-- plugin/strumwright.lua calls attach() for every buffer of file type
-- "chordpro". One client runs per root folder (the nearest folder above the
-- file holding one of the root markers, else the file's own folder) and is
-- shared by all the buffers under it.
--
-- Settings, all optional, through require("strumwright").setup({...}) or
-- g:strumwright_cmd:
--   cmd           command and arguments, default { "strumwright-lsp", "--stdio" }
--                 (g:strumwright_cmd may be a list or a single executable path)
--   root_markers  file or folder names that mark a root, default { ".git" }
--   init_options  initializationOptions sent to the server,
--                 default { extendedFeatures = true }
--   on_attach     function(client, bufnr) called when a buffer is attached
--   autostart     false stops plugin/strumwright.lua from attaching buffers
--                 (g:strumwright_autostart = 0 does the same)

local M = {}

local defaults = {
  cmd = nil,
  root_markers = { ".git" },
  init_options = { extendedFeatures = true },
  on_attach = nil,
  autostart = true,
}

M.config = vim.deepcopy(defaults)

-- Client ids by root folder.
local clients = {}
-- Commands already reported as missing, so the message is shown once.
local reported_missing = {}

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
        vim.notify(
          "strumwright: cannot start the language server: '" .. cmd[1] .. "' is not an executable",
          vim.log.levels.WARN
        )
      end
      return nil
    end
    local config = {
      name = "strumwright",
      cmd = cmd,
      root_dir = root,
      init_options = M.config.init_options,
      on_attach = M.config.on_attach,
      on_exit = function()
        if clients[root] == id then
          clients[root] = nil
        end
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
