" Vim syntax file
" Language:    ChordPro songs (.cho, .chordpro, .chopro, .crd)
" Maintainer:  strumwright
"
" Reads a song the way the strumwright-lsp parser does:
"   - a comment is a line whose first character is "#"; a "#" elsewhere (in a
"     chord such as [C#], or in lyrics) is text;
"   - a directive "{name: value}" starts a line (or follows another directive
"     on the same line); braces in the middle of lyrics are text;
"   - chords stand in square brackets; "\[", "\]", "\{", "\}" are escapes;
"   - lyrics may carry the markup tags <b> <i> <bold> <italic> <highlight>
"     <comment> <span ...> and their closing tags;
"   - the lines of a chorus, verse, bridge or custom section are marked as
"     its body; tab, grid, abc, ly, svg, textblock and musicxml bodies are
"     verbatim: no chords, directives, comments or markup inside.
"
" This file replaces the ChordPro syntax that Vim ships, whichever of the two
" comes first on 'runtimepath'.

" Another ChordPro syntax already loaded stays, unless it is Vim's own: a
" user's syntax/chordpro.vim earlier on 'runtimepath' wins over this one.
if exists("b:current_syntax")
  let s:first = get(globpath(&runtimepath, "syntax/chordpro.vim", 0, 1), 0, "")
  if s:first ==# "" || fnamemodify(s:first, ":p:h:h") !=# fnamemodify($VIMRUNTIME, ":p:h")
    unlet s:first
    finish
  endif
  unlet s:first
  syntax clear
endif

let s:cpo_save = &cpo
set cpo&vim

syn case ignore

" A song is short and section bodies are found by following their opening
" directive, so always read from the first line.
syn sync fromstart

" The items of one line of lyrics, used at the top level and in section bodies.
syn cluster chordproLine contains=chordproComment,chordproDirective,chordproChord,chordproTag,chordproEscape,@chordproSectionStart

syn match chordproEscape /\\[][{}]/

" Chords: the text between "[" and "]" on one line.
syn region chordproChord matchgroup=chordproChordBracket start=/\[/ skip=/\\[][{}]/ end=/\]/ oneline contains=chordproEscape

" Inline markup tags.
syn match chordproTag /<\/\=\%(highlight\|comment\|italic\|bold\|b\|i\|span\)>/
syn match chordproTag /<span\s[^>]*>/

" Directives. The name runs to the first ":" or "}", the value from the ":"
" to the "}". A directive right after another one on the same line is one too.
syn region chordproDirective matchgroup=chordproDirectiveBrace start=/^{/ skip=/\\[][{}:]/ end=/}/ oneline contains=chordproDirectiveName,chordproDirectiveColon nextgroup=chordproDirectiveNext
syn region chordproDirectiveNext matchgroup=chordproDirectiveBrace start=/{/ skip=/\\[][{}:]/ end=/}/ oneline contained contains=chordproDirectiveName,chordproDirectiveColon nextgroup=chordproDirectiveNext
syn match chordproDirectiveName /\%(\\[][{}:]\|[^:}]\)\+/ contained contains=chordproEscape
syn match chordproDirectiveColon /:/ contained nextgroup=chordproDirectiveValue
syn match chordproDirectiveValue /\%(\\[][{}:]\|[^}]\)\+/ contained contains=chordproEscape

" Comment lines: only "#" in the first column starts one.
syn match chordproComment /^#.*$/ contains=@Spell

" Sections. The opening directive is read like any other; its body starts on
" the next line and ends before the matching end directive, which is then read
" at the top level again. Defined after chordproDirective so that they win at
" the start of a line.
let s:sections = [
  \ ['Chorus', 'start_of_chorus\|soc', 'end_of_chorus\|eoc', 0],
  \ ['Verse', 'start_of_verse\|sov', 'end_of_verse\|eov', 0],
  \ ['Bridge', 'start_of_bridge\|sob', 'end_of_bridge\|eob', 0],
  \ ['Tab', 'start_of_tab\|sot', 'end_of_tab\|eot', 1],
  \ ['Grid', 'start_of_grid\|sog', 'end_of_grid\|eog', 1],
  \ ['Abc', 'start_of_abc', 'end_of_abc', 1],
  \ ['Ly', 'start_of_ly', 'end_of_ly', 1],
  \ ['Svg', 'start_of_svg', 'end_of_svg', 1],
  \ ['Textblock', 'start_of_textblock', 'end_of_textblock', 1],
  \ ['Musicxml', 'start_of_musicxml', 'end_of_musicxml', 1],
  \ ]
let s:starts = []
for [s:name, s:open, s:close, s:verbatim] in s:sections
  " An opening directive may carry a selector ("start_of_chorus-guitar") and
  " a label ("{soc: Refrain}"). A verbatim section is closed only by its own
  " end directive without a selector.
  let s:close_pat = s:verbatim
        \ ? '{\s*\%(' . s:close . '\)\s*[:}]'
        \ : '{\s*\%(' . s:close . '\)\%(-[^:}]*\)\=\s*[:}]'
  execute 'syn region chordpro' . s:name . 'Start matchgroup=chordproDirectiveBrace'
        \ . ' start=/^{\ze\s*\%(' . s:open . '\)\%(-[^:}]*\)\=\s*[:}]/'
        \ . ' skip=/\\[][{}:]/ end=/}/ oneline'
        \ . ' contains=chordproDirectiveName,chordproDirectiveColon'
        \ . ' nextgroup=chordproDirectiveNext,chordpro' . s:name . ' skipnl skipempty'
  " The body starts on the next line unless that line closes the section.
  execute 'syn region chordpro' . s:name
        \ . ' start=/^\%(' . s:close_pat . '\)\@!/ end=/^\ze' . s:close_pat . '/'
        \ . ' contained keepend'
        \ . (s:verbatim ? '' : ' contains=@chordproLine')
  call add(s:starts, 'chordpro' . s:name . 'Start')
endfor
" Custom sections: {start_of_NAME} ... {end_of_NAME}.
syn region chordproCustomStart matchgroup=chordproDirectiveBrace start=/^{\ze\s*start_of_\%(\%(chorus\|verse\|bridge\|tab\|grid\|abc\|ly\|svg\|textblock\|musicxml\)\%(\s*[-:}]\)\)\@![^:} \t]\+\s*[:}]/ skip=/\\[][{}:]/ end=/}/ oneline contains=chordproDirectiveName,chordproDirectiveColon nextgroup=chordproDirectiveNext,chordproCustom skipnl skipempty
syn region chordproCustom start=/^\%({\s*end_of_[^:} \t]\+\s*[:}]\)\@!/ end=/^\ze{\s*end_of_[^:} \t]\+\s*[:}]/ contained keepend contains=@chordproLine
call add(s:starts, 'chordproCustomStart')
execute 'syn cluster chordproSectionStart contains=' . join(s:starts, ',')
unlet s:sections s:starts s:name s:open s:close s:verbatim s:close_pat

hi def link chordproComment         Comment
hi def link chordproDirectiveBrace  Delimiter
hi def link chordproDirectiveColon  Delimiter
hi def link chordproDirectiveName   Statement
hi def link chordproDirectiveValue  String
hi def link chordproChordBracket    Delimiter
hi def link chordproChord           Type
hi def link chordproTag             Tag
hi def link chordproEscape          SpecialChar
hi def link chordproChorus          Special
hi def link chordproTab             PreProc
hi def link chordproGrid            PreProc
hi def link chordproAbc             PreProc
hi def link chordproLy              PreProc
hi def link chordproSvg             PreProc
hi def link chordproTextblock       PreProc
hi def link chordproMusicxml        PreProc

let b:current_syntax = "chordpro"

let &cpo = s:cpo_save
unlet s:cpo_save
