// Warnings and code actions through a real LSP client, with the extended features switched on: a
// warning fixed by its quick fix, a song transposed up and down, a chord sheet converted.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { Session } from './client.mjs';

const SONG = 'file:///songs/caf%C3%A9%20song.cho';

// The string index of a protocol position (UTF-16, the client's default), lines ending at "\n",
// "\r\n" or "\r".
function indexOf(text, { line, character }) {
  let index = 0;
  for (let l = 0; l < line; l++) {
    const next = text.slice(index).search(/\r\n|\r|\n/);
    if (next < 0) return text.length;
    index += next + (text.startsWith('\r\n', index + next) ? 2 : 1);
  }
  const rest = text.slice(index).search(/\r|\n/);
  const lineEnd = rest < 0 ? text.length : index + rest;
  return Math.min(index + character, lineEnd);
}

// `text` with the action's WorkspaceEdit applied, as the editor applies it.
function applyAction(text, action, uri) {
  assert.ok(action.edit?.changes?.[uri], `the action edits ${uri}`);
  const edits = action.edit.changes[uri]
    .map((e) => ({ start: indexOf(text, e.range.start), end: indexOf(text, e.range.end), newText: e.newText }))
    .sort((a, b) => b.start - a.start);
  for (const e of edits) text = text.slice(0, e.start) + e.newText + text.slice(e.end);
  return text;
}

async function started() {
  const s = new Session();
  const init = await s.initialize(undefined, { extendedFeatures: true });
  assert.ok(init.capabilities.codeActionProvider, 'code actions are offered with the switch on');
  return s;
}

// Sends `text` as version `version` of SONG and gives the diagnostics published for it.
async function publish(s, version, text) {
  const before = s.published(SONG).length;
  if (version === 1) await s.open(SONG, text);
  else await s.change(SONG, version, text);
  await s.until(() => s.published(SONG).length > before, `diagnostics of version ${version}`);
  return s.published(SONG)[before].diagnostics;
}

function codeActions(s, range, diagnostics = []) {
  return s.request('textDocument/codeAction', { textDocument: { uri: SONG }, range, context: { diagnostics } });
}

const at = (line, character) => ({ line, character });

test('a warning and its quick fix, applied, then no warning', async () => {
  const s = await started();
  try {
    const text = '{tilte: Café 🎸}\n{soc}\n[G]Sing [Hm7]la\n{eoc}\n';
    const diagnostics = await publish(s, 1, text);
    assert.deepEqual(diagnostics, [
      {
        range: { start: at(0, 1), end: at(0, 6) },
        severity: 2,
        code: 'unknown-directive',
        source: 'strumwright',
        message: 'unknown directive `tilte`; did you mean `title`?',
      },
      {
        range: { start: at(2, 9), end: at(2, 12) },
        severity: 2,
        code: 'unrecognized-chord',
        source: 'strumwright',
        message: 'unrecognized chord `Hm7`',
      },
      {
        range: { start: at(0, 0), end: at(0, 16) },
        severity: 2,
        code: 'missing-title',
        source: 'strumwright',
        message: 'song has no title',
      },
    ]);
    const actions = await codeActions(s, diagnostics[0].range, [diagnostics[0]]);
    const fix = actions.find((a) => a.kind === 'quickfix');
    assert.equal(fix.title, 'Change to `title`');
    assert.equal(fix.isPreferred, true);
    assert.deepEqual(fix.diagnostics, [diagnostics[0]]);
    const fixed = applyAction(text, fix, SONG);
    assert.equal(fixed, '{title: Café 🎸}\n{soc}\n[G]Sing [Hm7]la\n{eoc}\n');
    const after = await publish(s, 2, fixed);
    assert.deepEqual(after.map((d) => d.code), ['unrecognized-chord']);

    // An unclosed section: the fix closes it where it ends.
    const unclosed = '{title: x}\r\n{sov}\r\n[C]la\r\n\r\n{soc}\r\n[F]lo\r\n{eoc}\r\n';
    const warnings = await publish(s, 3, unclosed);
    assert.equal(warnings.length, 1);
    assert.equal(warnings[0].code, 'unclosed-section');
    const [close] = (await codeActions(s, warnings[0].range, warnings)).filter((a) => a.kind === 'quickfix');
    assert.equal(close.title, 'Insert `{end_of_verse}`');
    const closed = applyAction(unclosed, close, SONG);
    assert.equal(closed, '{title: x}\r\n{sov}\r\n[C]la\r\n{end_of_verse}\r\n\r\n{soc}\r\n[F]lo\r\n{eoc}\r\n');
    assert.deepEqual(await publish(s, 4, closed), []);
  } finally {
    await s.shutdownAndExit();
  }
});

test('transposing a song up and down, with its key and without', async () => {
  const s = await started();
  try {
    const cases = [
      {
        text: '{title: Café}\n{key: G}\n[G]Über [D/F#]the [Em7]hills 🎸 [Cadd9]\n',
        up: '{title: Café}\n{key: Ab}\n[Ab]Über [Eb/G]the [Fm7]hills 🎸 [Dbadd9]\n',
        down: '{title: Café}\n{key: F#}\n[F#]Über [C#/F]the [D#m7]hills 🎸 [Badd9]\n',
      },
      {
        text: '{title: x}\n{define: Bb base-fret 1 frets x 1 3 3 3 1}\n[Bb]a [Eb]b [C]c [*Riff] N.C.\n',
        up: '{title: x}\n{define: B base-fret 1 frets x 1 3 3 3 1}\n[B]a [E]b [Db]c [*Riff] N.C.\n',
        down: '{title: x}\n{define: A base-fret 1 frets x 1 3 3 3 1}\n[A]a [D]b [B]c [*Riff] N.C.\n',
      },
    ];
    let version = 0;
    for (const c of cases) {
      await publish(s, ++version, c.text);
      // An empty selection: the whole song.
      const actions = await codeActions(s, { start: at(2, 2), end: at(2, 2) });
      const up = actions.find((a) => a.title === 'Transpose up a semitone');
      const down = actions.find((a) => a.title === 'Transpose down a semitone');
      assert.equal(up.kind, 'refactor.rewrite');
      assert.equal(down.kind, 'refactor.rewrite');
      assert.equal(applyAction(c.text, up, SONG), c.up);
      assert.equal(applyAction(c.text, down, SONG), c.down);
      // Up, then down, gives the song back.
      await publish(s, ++version, c.up);
      const back = (await codeActions(s, { start: at(0, 0), end: at(0, 0) })).find(
        (a) => a.title === 'Transpose down a semitone',
      );
      assert.equal(applyAction(c.up, back, SONG), c.text);
    }
    // A selection: only the chords inside it move.
    const two = '{title: x}\n[C]a [D]b\n[E]c [F]d\n';
    await publish(s, ++version, two);
    const selected = (await codeActions(s, { start: at(2, 0), end: at(2, 9) })).find(
      (a) => a.title === 'Transpose up a semitone',
    );
    assert.equal(applyAction(two, selected, SONG), '{title: x}\n[C]a [D]b\n[F]c [F#]d\n');
  } finally {
    await s.shutdownAndExit();
  }
});

test('converting a chord sheet as chord sites write it', async () => {
  const s = await started();
  try {
    const sheet = [
      '[Verse 1]',
      'G              D',
      'I walked along the river',
      'Em      C',
      'Und über café',
      '',
      '[Chorus]',
      'C   G   Am  F',
      'C        G',
      'Oh, la',
      '',
    ].join('\r\n');
    await publish(s, 1, sheet);
    const none = await codeActions(s, { start: at(0, 0), end: at(0, 0) });
    assert.equal(none.find((a) => a.title === 'Convert chord sheet to ChordPro'), undefined, 'no conversion without a selection');
    const actions = await codeActions(s, { start: at(0, 0), end: at(10, 0) });
    const convert = actions.find((a) => a.title === 'Convert chord sheet to ChordPro');
    assert.equal(convert.kind, 'refactor.rewrite');
    const converted = applyAction(sheet, convert, SONG);
    assert.equal(
      converted,
      [
        '{start_of_verse: Verse 1}',
        '[G]I walked along [D]the river',
        '[Em]Und über[C] café',
        '{end_of_verse}',
        '',
        '{start_of_chorus}',
        '[C]    [G]    [Am]    [F]',
        '[C]Oh, la   [G]',
        '{end_of_chorus}',
        '',
      ].join('\r\n'),
    );
    // The converted song has no errors.
    const diagnostics = await publish(s, 2, converted);
    assert.deepEqual(diagnostics.filter((d) => d.severity === 1), []);
  } finally {
    await s.shutdownAndExit();
  }
});
