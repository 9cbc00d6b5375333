// Whole editing sessions through a real LSP client: what an editor sees, from initialize to exit.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { Session } from './client.mjs';

const AMAZING = 'file:///songs/amazing.cho';
const BROKEN = 'file:///songs/broken%20song.cho';
const TYPING = 'file:///songs/typing.cho';

const amazingText = '{t: Amazing Grace}\n{soc}\n[G]Amazing [Bb]grace\n{eoc}\nHow [am]sweet\n';
const brokenText = '{title\n[Am]ok\n{\n{meta: \n[\n';

function diag(startLine, startChar, endLine, endChar, message) {
  return {
    range: { start: { line: startLine, character: startChar }, end: { line: endLine, character: endChar } },
    severity: 1,
    source: 'strumwright',
    message,
  };
}

const UNCLOSED_DIRECTIVE = 'unclosed directive: expected `}`';
const UNCLOSED_CHORD = 'unclosed chord: expected `]`';

test('a UTF-16 editing session from initialize to exit', async () => {
  const s = new Session();
  try {
    const init = await s.initialize(undefined);
    assert.deepEqual(init, {
      capabilities: {
        positionEncoding: 'utf-16',
        textDocumentSync: 1,
        completionProvider: { triggerCharacters: ['{', '['] },
        hoverProvider: true,
        documentFormattingProvider: true,
      },
    });
    await s.until(() => s.logMessages.length >= 1, 'the initialized log message');
    assert.deepEqual(s.logMessages[0], { type: 3, message: 'strumwright-lsp initialized' });

    // Three documents.
    await s.open(AMAZING, amazingText);
    await s.open(BROKEN, brokenText);
    await s.open(TYPING, '{title: Typing}\n');
    await s.until(() => [AMAZING, BROKEN, TYPING].every((u) => s.published(u).length >= 1), 'diagnostics of three documents');
    assert.deepEqual(s.published(AMAZING)[0], { uri: AMAZING, diagnostics: [] });
    assert.deepEqual(s.published(BROKEN)[0].diagnostics, [
      diag(0, 0, 0, 1, UNCLOSED_DIRECTIVE),
      diag(2, 0, 2, 1, UNCLOSED_DIRECTIVE),
      diag(3, 7, 4, 0, UNCLOSED_DIRECTIVE),
      diag(4, 0, 4, 1, UNCLOSED_CHORD),
    ]);
    assert.equal(s.published(BROKEN)[0].uri, BROKEN, 'diagnostics carry the URI exactly as the editor sent it');
    assert.equal('version' in s.published(BROKEN)[0], false);

    // Typing: every change adds one malformed line, then the last one repairs the document.
    // Diagnostics must arrive once per change, in order, each for the text of its own version.
    const changes = 40;
    let text = '{title: Typing}\n';
    for (let v = 2; v < 2 + changes; v++) {
      text += `{bad${v}\n`; // the line ends inside the directive name: one more error
      s.change(TYPING, v, text);
    }
    s.change(TYPING, 2 + changes, '{title: Typing}\n[C]fixed\n');
    await s.until(() => s.published(TYPING).length >= changes + 2, 'diagnostics for every change');
    const counts = s.published(TYPING).map((p) => p.diagnostics.length);
    assert.deepEqual(counts, [0, ...Array.from({ length: changes }, (_, i) => i + 1), 0]);
    const tenth = s.published(TYPING)[10].diagnostics;
    assert.deepEqual(tenth[9], diag(10, 0, 10, 1, UNCLOSED_DIRECTIVE));

    // Completion after "{", "{meta: " and "[".
    const directives = await s.request('textDocument/completion', { textDocument: { uri: BROKEN }, position: { line: 2, character: 1 } });
    assert.equal(directives.length, 80);
    assert.deepEqual(directives[0], { label: 'title', kind: 14, detail: 'alias: t' });
    assert.deepEqual(directives.at(-1), { label: 'image', kind: 14 });
    const keys = await s.request('textDocument/completion', { textDocument: { uri: BROKEN }, position: { line: 3, character: 7 } });
    assert.equal(keys.length, 18);
    assert.deepEqual(keys[0], { label: 'album', kind: 5, documentation: { kind: 'plaintext', value: 'Metadata key: album' } });
    const chords = await s.request('textDocument/completion', { textDocument: { uri: BROKEN }, position: { line: 4, character: 1 } });
    assert.equal(chords.length, 340);
    assert.deepEqual(chords.slice(0, 3), [{ label: 'A', kind: 12 }, { label: 'Am', kind: 12 }, { label: 'A7', kind: 12 }]);
    const nothing = await s.request('textDocument/completion', { textDocument: { uri: AMAZING }, position: { line: 0, character: 10 } });
    assert.equal(nothing, null);

    // Hover on a directive name and on a chord.
    const onDirective = await s.request('textDocument/hover', { textDocument: { uri: AMAZING }, position: { line: 0, character: 1 } });
    assert.deepEqual(onDirective, {
      contents: { kind: 'markdown', value: '**`{title: Text}`**\n\nSets the song title. Shown in the header on the first page.' },
      range: { start: { line: 0, character: 1 }, end: { line: 0, character: 2 } },
    });
    const onChord = await s.request('textDocument/hover', { textDocument: { uri: AMAZING }, position: { line: 2, character: 13 } });
    assert.deepEqual(onChord, {
      contents: { kind: 'markdown', value: '**Bb** (guitar)\n\n```\nA#\nx 1 3 3 3 1\n```' },
      range: { start: { line: 2, character: 12 }, end: { line: 2, character: 14 } },
    });

    // Formatting: one edit replacing the whole document, then nothing once it is formatted.
    const edits = await s.request('textDocument/formatting', { textDocument: { uri: AMAZING }, options: { tabSize: 4, insertSpaces: true } });
    const formatted = '{title: Amazing Grace}\n{start_of_chorus}\n[G]Amazing [Bb]grace\n{end_of_chorus}\n\nHow [Am]sweet\n';
    assert.deepEqual(edits, [{ range: { start: { line: 0, character: 0 }, end: { line: 5, character: 0 } }, newText: formatted }]);
    s.change(AMAZING, 2, formatted);
    assert.deepEqual(await s.request('textDocument/formatting', { textDocument: { uri: AMAZING }, options: { tabSize: 2, insertSpaces: false } }), []);

    // Close clears the diagnostics; the closed document has no hover any more.
    const before = s.published(BROKEN).length;
    await s.close(BROKEN);
    await s.until(() => s.published(BROKEN).length > before, 'cleared diagnostics');
    assert.deepEqual(s.published(BROKEN).at(-1), { uri: BROKEN, diagnostics: [] });
    assert.equal(await s.request('textDocument/hover', { textDocument: { uri: BROKEN }, position: { line: 1, character: 1 } }), null);

    const { result, status } = await s.shutdownAndExit();
    assert.equal(result, null);
    assert.deepEqual(status, { code: 0, signal: null });
  } finally {
    s.proc.kill();
  }
});

test('UTF-8 positions are negotiated and used for every range', async () => {
  const s = new Session();
  try {
    const init = await s.initialize(['utf-16', 'utf-8']);
    assert.equal(init.capabilities.positionEncoding, 'utf-8');

    const uri = 'file:///songs/accents.cho';
    await s.open(uri, 'éé[C\nü [Am]\n😀[G\n');
    await s.until(() => s.published(uri).length >= 1, 'diagnostics');
    assert.deepEqual(s.published(uri)[0].diagnostics, [
      diag(0, 4, 0, 5, UNCLOSED_CHORD),
      diag(2, 4, 2, 5, UNCLOSED_CHORD),
    ]);

    // The pointer on "A" of "[Am]" is byte 4 of "ü [Am]"; the range covers bytes 4 to 6.
    const hover = await s.request('textDocument/hover', { textDocument: { uri }, position: { line: 1, character: 4 } });
    assert.equal(hover.contents.value, '**Am** (guitar)\n\n```\nAm\nx o 2 2 1 o\n```');
    assert.deepEqual(hover.range, { start: { line: 1, character: 4 }, end: { line: 1, character: 6 } });

    const edits = await s.request('textDocument/formatting', { textDocument: { uri }, options: { tabSize: 4, insertSpaces: true } });
    assert.deepEqual(edits, [], 'the text is already in canonical form');
    const { status } = await s.shutdownAndExit();
    assert.deepEqual(status, { code: 0, signal: null });
  } finally {
    s.proc.kill();
  }
});

test('UTF-16 ranges count a character outside the BMP twice', async () => {
  const s = new Session();
  try {
    await s.initialize(['utf-32']);
    const uri = 'file:///songs/emoji.cho';
    await s.open(uri, '😀[G\nü [Am]\n');
    await s.until(() => s.published(uri).length >= 1, 'diagnostics');
    assert.deepEqual(s.published(uri)[0].diagnostics, [diag(0, 2, 0, 3, UNCLOSED_CHORD)]);
    const hover = await s.request('textDocument/hover', { textDocument: { uri }, position: { line: 1, character: 3 } });
    assert.deepEqual(hover.range, { start: { line: 1, character: 3 }, end: { line: 1, character: 5 } });
    const { status } = await s.shutdownAndExit();
    assert.equal(status.code, 0);
  } finally {
    s.proc.kill();
  }
});
