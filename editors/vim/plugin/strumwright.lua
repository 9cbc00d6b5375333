-- Starts strumwright-lsp for every ChordPro buffer (Neovim 0.7 and later).
-- Settings: see lua/strumwright.lua.
if vim.g.loaded_strumwright then
  return
end
vim.g.loaded_strumwright = true

local function autostart()
  local strumwright = require("strumwright")
  return strumwright.config.autostart ~= false
    and vim.g.strumwright_autostart ~= 0
    and vim.g.strumwright_autostart ~= false
end

local group = vim.api.nvim_create_augroup("strumwright", { clear = true })
vim.api.nvim_create_autocmd("FileType", {
  group = group,
  pattern = "chordpro",
  callback = function(args)
    if autostart() then
      require("strumwright").attach(args.buf)
    end
  end,
})

-- Buffers that got their file type before this plugin was loaded.
for _, bufnr in ipairs(vim.api.nvim_list_bufs()) do
  if vim.api.nvim_buf_is_loaded(bufnr)
    and vim.bo[bufnr].filetype == "chordpro"
    and autostart()
  then
    require("strumwright").attach(bufnr)
  end
end
