" Run by editors/tests/run in plain Vim: the syntax groups of editors/vim/syntax/chordpro.vim on
" two songs, whether it comes before or after the ChordPro syntax Vim ships on 'runtimepath'.
" Prints one "ok - ..." or "not ok - ..." line per check.
let s:out = []
let s:failed = 0

function s:Check(name, got, want) abort
  if a:got ==# a:want
    call add(s:out, 'ok - vim (' . g:order . '): ' . a:name)
  else
    let s:failed += 1
    call add(s:out, 'not ok - vim (' . g:order . '): ' . a:name . ': got "' . a:got . '", want "' . a:want . '"')
  endif
endfunction

function s:Group(line, col) abort
  return synIDattr(synID(a:line, a:col, 1), 'name')
endfunction

function s:Outer(line, col) abort
  let stack = synstack(a:line, a:col)
  return empty(stack) ? '' : synIDattr(stack[0], 'name')
endfunction

try
  execute 'edit ' . fnameescape($SONGS . '/error.cho')
  call s:Check('file type', &filetype, 'chordpro')
  call s:Check('comments', &comments, ':#')
  " Line, column, group, what.
  for [l, c, want, what] in [
        \ [1, 1, 'chordproDirectiveBrace', 'directive brace'],
        \ [1, 2, 'chordproDirectiveName', 'directive name'],
        \ [1, 3, 'chordproDirectiveColon', 'directive colon'],
        \ [1, 5, 'chordproDirectiveValue', 'directive value'],
        \ [2, 1, 'chordproComment', 'comment line'],
        \ [2, 19, 'chordproComment', 'chord inside a comment line'],
        \ [3, 2, 'chordproChord', 'chord'],
        \ [3, 13, 'chordproChord', '"#" inside a chord'],
        \ [3, 21, '', '"#" in lyrics is no comment'],
        \ [4, 14, '', 'unclosed chord is no chord'],
        \ [6, 11, 'chordproTag', 'markup tag'],
        \ ]
    call s:Check(what . ' at ' . l . ':' . c, s:Group(l, c), want)
  endfor

  execute 'edit ' . fnameescape($SONGS . '/sections.cho')
  for [l, c, want, what] in [
        \ [2, 2, 'chordproDirectiveName', 'section opening directive'],
        \ [2, 6, 'chordproDirectiveValue', 'section label'],
        \ [3, 2, 'chordproChord', 'chord in a chorus'],
        \ [3, 10, 'chordproChorus', '"#" in a chorus lyric is chorus text'],
        \ [4, 2, 'chordproDirectiveName', 'chorus end directive'],
        \ [6, 2, 'chordproTab', 'no chord in a tab'],
        \ [6, 6, 'chordproTab', 'no directive in a tab'],
        \ [7, 1, 'chordproTab', 'no comment in a tab'],
        \ [8, 2, 'chordproDirectiveName', 'tab end directive'],
        \ [10, 2, 'chordproChord', 'chord in a custom section'],
        \ [11, 2, 'chordproDirectiveName', 'custom section end'],
        \ [13, 2, 'chordproDirectiveName', 'end right after an opening'],
        \ [14, 1, '', 'lyrics after an empty chorus'],
        \ [14, 7, 'chordproEscape', 'escaped bracket'],
        \ [14, 9, '', 'escaped chord is text'],
        \ [14, 13, '', 'brace in lyrics is text'],
        \ [14, 17, 'chordproTag', 'span tag with attributes'],
        \ [15, 10, 'chordproDirectiveName', 'second directive on a line'],
        \ [15, 13, 'chordproDirectiveValue', 'its value'],
        \ ]
    call s:Check(what . ' at ' . l . ':' . c, s:Group(l, c), want)
  endfor
  for [l, c, want, what] in [
        \ [3, 5, 'chordproChorus', 'chorus body'],
        \ [4, 2, 'chordproDirective', 'chorus end is outside the body'],
        \ [10, 5, 'chordproCustom', 'custom section body'],
        \ [14, 1, '', 'empty chorus has no body'],
        \ ]
    call s:Check(what . ' at ' . l . ':' . c, s:Outer(l, c), want)
  endfor
catch
  let s:failed += 1
  call add(s:out, 'not ok - vim (' . g:order . '): ' . v:exception . ' at ' . v:throwpoint)
endtry
call writefile(s:out, '/dev/stdout', 'a')
execute s:failed ? 'cquit' : 'qall!'
