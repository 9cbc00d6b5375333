// Incremental updates through a real LSP client: random ranged edits sent to one document and the
// same texts sent whole to another must leave both stored alike, as formatting and diagnostics show.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { Session } from './client.mjs';

const RANGED = 'file:///songs/ranged.cho';
const WHOLE = 'file:///songs/whole.cho';

// A small deterministic generator, so that a failure can be replayed.
function generator(seed) {
  let state = seed >>> 0;
  return (n) => {
    state = (Math.imul(state, 1664525) + 1013904223) >>> 0;
    return state % n;
  };
}

const PIECES = ['[Am]', '[G', ']', '{title: Café}', '{soc}', '{eoc}', '{', '}', 'la ', 'é', '🎸', '\n', '\r\n', '# note', ':', ' '];

// The protocol position (UTF-16) of string index `index` of `text`.
function positionOf(text, index) {
  const before = text.slice(0, index);
  const line = before.split('\n').length - 1;
  return { line, character: index - (before.lastIndexOf('\n') + 1) };
}

// An index of `text` that names a place an editor can: not inside a surrogate pair, not between
// "\r" and "\n".
function boundary(text, index) {
  while (index > 0 && index < text.length) {
    const code = text.charCodeAt(index);
    if ((code >= 0xdc00 && code <= 0xdfff) || (code === 0x0a && text[index - 1] === '\r')) index--;
    else break;
  }
  return index;
}

for (const encodings of [['utf-16'], ['utf-8']]) {
  test(`random ranged edits match whole-text changes (${encodings[0]} negotiated)`, async () => {
    const s = new Session();
    try {
      const init = await s.initialize(encodings, { extendedFeatures: true });
      assert.equal(init.capabilities.textDocumentSync, 2);
      const utf8 = init.capabilities.positionEncoding === 'utf-8';
      const random = generator(encodings[0] === 'utf-8' ? 7 : 11);
      let text = '{title: Café 🎸}\r\n[C]one [Dm]twö\n{soc}\n[G]🎸 [Am]la\n{eoc}\n';
      await s.open(RANGED, text);
      await s.open(WHOLE, text);
      const edits = 200;
      const format = (uri) => s.request('textDocument/formatting', { textDocument: { uri }, options: { tabSize: 2, insertSpaces: true } });
      for (let version = 2; version < 2 + edits; version++) {
        // Short ranges, as typing makes them, so that the text grows.
        let a = boundary(text, random(text.length + 1));
        let b = boundary(text, Math.min(text.length, a + random(6)));
        if (b < a) [a, b] = [b, a];
        let insert = '';
        for (let k = random(4); k > 0; k--) insert += PIECES[random(PIECES.length)];
        // Every 20th edit adds blank lines at the end, so that formatting has something to do and
        // answers with the whole formatted text of each document.
        if (version % 20 === 0) [a, b, insert] = [text.length, text.length, '\n\n\n'];
        const start = positionOf(text, a);
        const end = positionOf(text, b);
        if (utf8) {
          // Offsets within the line in UTF-8 bytes.
          const lineStart = (i) => text.lastIndexOf('\n', i - 1) + 1;
          start.character = Buffer.byteLength(text.slice(lineStart(a), a));
          end.character = Buffer.byteLength(text.slice(lineStart(b), b));
        }
        text = text.slice(0, a) + insert + text.slice(b);
        await s.connection.sendNotification('textDocument/didChange', {
          textDocument: { uri: RANGED, version },
          contentChanges: [{ range: { start, end }, text: insert }],
        });
        await s.change(WHOLE, version, text);
        if (version % 20 === 0) {
          const [ranged, whole] = [await format(RANGED), await format(WHOLE)];
          assert.equal(whole.length, 1);
          assert.deepEqual(ranged, whole, `stored texts after change ${version}`);
        }
      }
      await s.until(() => s.published(RANGED).length === edits + 1 && s.published(WHOLE).length === edits + 1,
        'diagnostics of every change');
      for (let i = 0; i <= edits; i++) {
        assert.deepEqual(s.published(RANGED)[i].diagnostics, s.published(WHOLE)[i].diagnostics, `diagnostics after change ${i}`);
      }
      assert.deepEqual(await format(RANGED), await format(WHOLE));
      assert.doesNotMatch(s.stderr, /WARN/);
      const { status } = await s.shutdownAndExit();
      assert.equal(status.code, 0);
    } finally {
      s.proc.kill();
    }
  });
}
