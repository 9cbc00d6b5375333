// The extended features through a real LSP client, in an editing run with the switch on: outline,
// folding, semantic tokens decoded with the legend the initialize answer gives, definition and
// references of a defined chord, then ranged edits and the answers after them, which must equal
// the answers for the same text opened whole.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { Session } from './client.mjs';

const URI = 'file:///songs/book.cho';
const WHOLE = 'file:///songs/whole.cho';

const SONGBOOK = [
  '{title: Café 🎸}', //                            0
  '{define: G base-fret 1 frets 3 2 0 0 0 3}', //  1
  '# first note', //                                2
  '# sécond note', //                               3
  '{start_of_verse: Verse 1}', //                   4
  '[G]Sing a [C]lông, [G]la', //                    5
  '{end_of_verse}', //                              6
  '{soc}', //                                       7
  '🎵[C]Chorus [G]line', //                         8
  '{eoc}', //                                       9
  '{new_song}', //                                  10
  '{title: Second}', //                             11
  '[G]other', //                                    12
].join('\r\n');

// Lines as the protocol splits them.
const linesOf = (text) => text.split(/\r\n|\r|\n/);

// Protocol units of a line's prefix: UTF-16 code units, or UTF-8 bytes.
const unitsOf = (utf8) => (s) => (utf8 ? Buffer.byteLength(s) : s.length);

// The protocol position of the first `needle` (or its `nth` occurrence) on line `line`.
function at(text, utf8, line, needle, nth = 0) {
  const row = linesOf(text)[line];
  let index = -1;
  for (let k = 0; k <= nth; k++) index = row.indexOf(needle, index + 1);
  assert.ok(index >= 0, `"${needle}" on line ${line}`);
  return { line, character: unitsOf(utf8)(row.slice(0, index)) };
}

function range(text, utf8, line, needle, nth = 0) {
  const start = at(text, utf8, line, needle, nth);
  return { start, end: { line, character: start.character + unitsOf(utf8)(needle) } };
}

// Decodes the five-integer tokens with the legend into { line, character, text, type, modifiers },
// checking that they are in order, within their line and do not overlap.
function decode(text, utf8, data, legend) {
  assert.equal(data.length % 5, 0);
  const lines = linesOf(text);
  const tokens = [];
  let line = 0;
  let character = 0;
  let end = 0;
  for (let i = 0; i < data.length; i += 5) {
    const [deltaLine, deltaStart, length, type, modifiers] = data.slice(i, i + 5);
    if (deltaLine > 0 || i === 0) {
      line += deltaLine;
      character = deltaStart;
    } else {
      character += deltaStart;
      assert.ok(character >= end, `token ${i / 5} overlaps the one before`);
    }
    end = character + length;
    assert.ok(line < lines.length, `token ${i / 5} past the document`);
    const row = utf8 ? Buffer.from(lines[line]) : lines[line];
    assert.ok(end <= row.length, `token ${i / 5} past its line`);
    const piece = row.slice(character, end).toString();
    const names = legend.tokenModifiers.filter((_, bit) => modifiers & (1 << bit));
    tokens.push({ line, character, text: piece, type: legend.tokenTypes[type], modifiers: names });
  }
  return tokens;
}

// `text` with the protocol range `where` replaced by `insert`.
function replaceRange(text, utf8, where, insert) {
  const starts = [0];
  for (let i = 0; i < text.length; i++) {
    if (text[i] === '\r' && text[i + 1] === '\n') i++;
    if (text[i] === '\n' || text[i] === '\r') starts.push(i + 1);
  }
  const lines = linesOf(text);
  const offset = ({ line, character }) =>
    starts[line] + (utf8 ? Buffer.from(lines[line]).subarray(0, character).toString().length : character);
  return text.slice(0, offset(where.start)) + insert + text.slice(offset(where.end));
}

for (const encodings of [['utf-16'], ['utf-8']]) {
  test(`an editing run with the extended features (${encodings[0]} negotiated)`, async () => {
    const s = new Session();
    try {
      const init = await s.initialize(encodings, { extendedFeatures: true });
      const utf8 = init.capabilities.positionEncoding === 'utf-8';
      assert.equal(utf8, encodings[0] === 'utf-8');
      const { legend } = init.capabilities.semanticTokensProvider;
      assert.ok(init.capabilities.documentSymbolProvider && init.capabilities.foldingRangeProvider);
      let text = SONGBOOK;
      await s.open(URI, text);
      const doc = { textDocument: { uri: URI } };

      // Outline: two songs, the first with its two sections.
      const outline = await s.request('textDocument/documentSymbol', doc);
      const shape = (symbols) => symbols.map((x) => [x.name, x.range.start.line, x.range.end.line, shape(x.children ?? [])]);
      assert.deepEqual(shape(outline), [
        ['Café 🎸', 0, 9, [['Verse 1', 4, 6, []], ['Chorus', 7, 9, []]]],
        ['Second', 11, 12, []],
      ]);
      assert.deepEqual(outline[0].selectionRange, range(text, utf8, 0, 'Café 🎸'));
      assert.deepEqual(outline[0].children[0].range.end, { line: 6, character: '{end_of_verse}'.length });

      // Folding: both songs, both sections and the comment run.
      const folds = await s.request('textDocument/foldingRange', doc);
      assert.deepEqual(folds.map((f) => [f.startLine, f.endLine, f.kind ?? '']), [
        [0, 9, ''], [2, 3, 'comment'], [4, 6, ''], [7, 9, ''], [11, 12, ''],
      ]);

      // Semantic tokens, decoded with the legend.
      const tokens = decode(text, utf8, (await s.request('textDocument/semanticTokens/full', doc)).data, legend);
      const find = (line, piece) => tokens.find((t) => t.line === line && t.text === piece);
      const expectToken = (line, piece, type, modifiers = []) => {
        const token = find(line, piece);
        assert.ok(token, `a token "${piece}" on line ${line}`);
        assert.deepEqual([token.type, token.modifiers, token.character], [type, modifiers, at(text, utf8, line, piece).character]);
      };
      expectToken(0, 'title', 'keyword');
      expectToken(0, 'Café 🎸', 'string');
      expectToken(1, 'define', 'keyword');
      expectToken(1, 'G', 'function', ['declaration']);
      expectToken(2, '# first note', 'comment');
      expectToken(3, '# sécond note', 'comment');
      expectToken(4, 'Verse 1', 'namespace');
      expectToken(5, 'C', 'function');
      expectToken(8, 'C', 'function'); // after an astral character: 2 units in UTF-16, 4 bytes in UTF-8
      expectToken(12, 'G', 'function');
      assert.equal(tokens.filter((t) => t.type === 'function').length, 7);

      // Definition and references of the defined chord G, from a use of it.
      const onG = { ...doc, position: at(text, utf8, 5, 'G', 1) };
      const definition = await s.request('textDocument/definition', onG);
      const defined = { uri: URI, range: { start: { line: 1, character: 0 }, end: { line: 1, character: linesOf(text)[1].length } } };
      assert.deepEqual(definition, defined);
      const uses = [range(text, utf8, 1, 'G'), range(text, utf8, 5, 'G'), range(text, utf8, 5, 'G', 1), range(text, utf8, 8, 'G')];
      const references = await s.request('textDocument/references', { ...onG, context: { includeDeclaration: true } });
      assert.deepEqual(references, uses.map((r) => ({ uri: URI, range: r })));
      const withoutDeclaration = await s.request('textDocument/references', { ...onG, context: { includeDeclaration: false } });
      assert.deepEqual(withoutDeclaration, uses.slice(1).map((r) => ({ uri: URI, range: r })));
      // The second song's G has no definition.
      assert.equal(await s.request('textDocument/definition', { ...doc, position: at(text, utf8, 12, 'G') }), null);

      // Ranged edits: retitle the first song (a non-ASCII title for a shorter one), add a bridge
      // to the first song, and delete the comment run.
      const edits = [
        [range(text, utf8, 0, 'Café 🎸'), 'Thé'],
        [{ start: { line: 10, character: 0 }, end: { line: 10, character: 0 } }, '{start_of_bridge}\r\n[G]over [Em]the\r\n{end_of_bridge}\r\n'],
        [{ start: { line: 2, character: 0 }, end: { line: 4, character: 0 } }, ''],
      ];
      let version = 1;
      for (const [where, insert] of edits) {
        text = replaceRange(text, utf8, where, insert);
        await s.connection.sendNotification('textDocument/didChange', {
          textDocument: { uri: URI, version: ++version },
          contentChanges: [{ range: where, text: insert }],
        });
      }
      await s.until(() => s.published(URI).length === 1 + edits.length, 'diagnostics of every change');
      await s.open(WHOLE, text);
      const whole = { textDocument: { uri: WHOLE } };

      const after = await s.request('textDocument/documentSymbol', doc);
      assert.deepEqual(shape(after), [
        ['Thé', 0, 10, [['Verse 1', 2, 4, []], ['Chorus', 5, 7, []], ['Bridge', 8, 10, []]]],
        ['Second', 12, 13, []],
      ]);
      assert.deepEqual(after, await s.request('textDocument/documentSymbol', whole));
      const foldsAfter = await s.request('textDocument/foldingRange', doc);
      assert.ok(!foldsAfter.some((f) => f.kind === 'comment'));
      assert.deepEqual(foldsAfter, await s.request('textDocument/foldingRange', whole));

      const tokensAfter = (await s.request('textDocument/semanticTokens/full', doc)).data;
      assert.deepEqual(tokensAfter, (await s.request('textDocument/semanticTokens/full', whole)).data);
      const decoded = decode(text, utf8, tokensAfter, legend);
      assert.deepEqual(decoded.find((t) => t.line === 0 && t.type === 'string')?.text, 'Thé');
      assert.deepEqual(decoded.filter((t) => t.line === 9).map((t) => [t.text, t.type]), [['G', 'function'], ['Em', 'function']]);
      assert.ok(!decoded.some((t) => t.type === 'comment'));
      // The bridge's G is a use of the song's definition now.
      const referencesAfter = await s.request('textDocument/references', {
        ...doc, position: at(text, utf8, 9, 'G'), context: { includeDeclaration: true },
      });
      assert.equal(referencesAfter.length, 5);
      assert.deepEqual(referencesAfter[4].range, range(text, utf8, 9, 'G'));
      assert.deepEqual(s.published(URI).at(-1).diagnostics, s.published(WHOLE).at(-1).diagnostics);

      assert.doesNotMatch(s.stderr, /WARN|ERROR/);
      const { status } = await s.shutdownAndExit();
      assert.equal(status.code, 0);
    } finally {
      s.proc.kill();
    }
  });
}
