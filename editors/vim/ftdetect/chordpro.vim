" ChordPro songs: .cho, .chordpro, .chopro, .crd
autocmd BufNewFile,BufRead *.cho,*.chordpro,*.chopro,*.crd set filetype=chordpro
