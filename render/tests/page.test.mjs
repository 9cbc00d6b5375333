// Rendered pages checked in a real browser: the fixture songs are rendered with the built
// `strumwright render`, opened in Debian's chromium (headless, through puppeteer-core, nothing
// downloaded), and measured: where each chord's box lies against its syllable, that chords on a
// line never overlap, the sections and labels, the dots of each diagram against the voicing, the
// index links, the pages of the printed book, and that a hostile song runs nothing.
//   STRUMWRIGHT_CLI   the strumwright executable (default: build/cli/strumwright)
//   CHROMIUM          the browser (default: /usr/bin/chromium)
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import puppeteer from 'puppeteer-core';

const here = path.dirname(fileURLToPath(import.meta.url));
const fixtures = path.join(here, 'fixtures');
const tool = process.env.STRUMWRIGHT_CLI ?? path.resolve(here, '../../build/cli/strumwright');
const chromium = process.env.CHROMIUM ?? '/usr/bin/chromium';

let work;
let browser;

// Renders fixture songs into a page of the work folder; its file: URL. Status 1 (lines shown as
// written) is a page too.
function render(name, ...args) {
  const out = path.join(work, name);
  const run = spawnSync(tool, ['render', ...args, '-o', out], { cwd: fixtures, encoding: 'utf8' });
  assert.ok(run.status === 0 || run.status === 1, `${tool} ${args}: ${run.status} ${run.stderr}`);
  return pathToFileURL(out).href;
}

async function open(url, width = 1000, height = 800) {
  const page = await browser.newPage();
  await page.setViewport({ width, height });
  await page.goto(url, { waitUntil: 'load' });
  return page;
}

before(async () => {
  work = mkdtempSync(path.join(tmpdir(), 'strumwright-render-'));
  browser = await puppeteer.launch({
    executablePath: chromium,
    headless: true,
    userDataDir: path.join(work, 'profile'),
    args: [
      '--headless',
      '--no-sandbox',
      '--disable-gpu',
      '--disable-quic',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
    ],
  });
});

after(async () => {
  await browser?.close();
  if (work) rmSync(work, { recursive: true, force: true });
});

// Every chord box against the text of its syllable, and the chords of each visual row against
// each other. A chord over white space or over nothing has no syllable to stand on.
function measureChords() {
  const rectOf = (range) => range.getBoundingClientRect();
  const problems = [];
  let chords = 0;
  for (const line of document.querySelectorAll('.l')) {
    const boxes = [];
    for (const box of line.querySelectorAll(':scope > .s')) {
      const chord = box.querySelector('.c');
      const chordRange = document.createRange();
      chordRange.selectNodeContents(chord);
      const c = rectOf(chordRange);
      const syllableRange = document.createRange();
      syllableRange.setStartAfter(chord);
      syllableRange.setEnd(box, box.childNodes.length);
      const syllable = syllableRange.toString();
      const s = rectOf(syllableRange);
      const name = chord.textContent;
      chords += 1;
      boxes.push({ name, c });
      if (syllable.trim() === '') continue;
      if (c.left < s.left - 0.5 || c.left > s.right + 0.5) {
        problems.push(`${name} at ${c.left} is not over "${syllable}" (${s.left} to ${s.right})`);
      }
      if (c.bottom > s.top + 0.5) {
        problems.push(`${name} (bottom ${c.bottom}) is not above "${syllable}" (top ${s.top})`);
      }
    }
    for (let i = 0; i < boxes.length; i += 1) {
      for (let j = i + 1; j < boxes.length; j += 1) {
        const a = boxes[i].c;
        const b = boxes[j].c;
        const sameRow = Math.abs(a.top - b.top) < 1;
        if (sameRow && a.left < b.right - 0.5 && b.left < a.right - 0.5) {
          problems.push(`${boxes[i].name} and ${boxes[j].name} overlap`);
        }
      }
    }
  }
  return { chords, problems };
}

test('every chord stands over its syllable and no two chords overlap, wide or narrow', async () => {
  const url = render('layout.html', 'layout.cho');
  for (const width of [1000, 360]) {
    const page = await open(url, width);
    const { chords, problems } = await page.evaluate(measureChords);
    assert.equal(chords, 23, `chords at width ${width}`);
    assert.deepEqual(problems, [], `width ${width}`);
    await page.close();
  }
});

test('choruses, labels, comments and verbatim blocks are on the page', async () => {
  const page = await open(render('layout.html', 'layout.cho'));
  const found = await page.evaluate(() => ({
    title: document.querySelector('h1').textContent,
    labels: [...document.querySelectorAll('.lb')].map((e) => e.textContent),
    choruses: document.querySelectorAll('section.chorus').length,
    ruled: getComputedStyle(document.querySelector('section.chorus')).borderLeftStyle,
    comment: document.querySelector('.co').textContent,
    tab: document.querySelector('section.tab pre').textContent,
    tabFont: getComputedStyle(document.querySelector('section.tab pre')).fontFamily,
    bold: [...document.querySelectorAll('.chorus b')].map((e) => e.textContent).join('|'),
  }));
  assert.equal(found.title, 'Layout');
  assert.deepEqual(found.labels, ['Verse 1', 'Chorus', 'Riff', 'Chorus']);
  assert.equal(found.choruses, 2);  // the chorus and its recall
  assert.equal(found.ruled, 'solid');
  assert.equal(found.comment, 'Slowly, with feeling');
  assert.equal(found.tab, 'e|-----0--[x]--|\nB|---1----{y}--|\n');
  assert.match(found.tabFont, /mono/i);
  assert.equal(found.bold, 'Bold| |across');
  await page.close();
});

test('each diagram is an SVG whose dots are the voicing', async () => {
  const page = await open(render('layout.html', 'layout.cho'));
  // Absolute frets per string, lowest first: -1 muted, 0 open.
  const drawn = await page.evaluate(() =>
    [...document.querySelectorAll('.dg figure')].map((figure) => {
      const use = figure.querySelector('svg use');
      const symbol = document.getElementById(use.getAttribute('href').slice(1));
      const xs = [...symbol.querySelectorAll('line.string')]
        .map((l) => Number(l.getAttribute('x1')))
        .sort((a, b) => a - b);
      const rows = [...symbol.querySelectorAll('line.fret, line.nut')]
        .map((l) => Number(l.getAttribute('y1')))
        .sort((a, b) => a - b);
      const top = rows[0];
      const height = rows[1] - rows[0];
      const label = symbol.querySelector('text.base');
      const base = label ? parseInt(label.textContent, 10) : 1;
      const frets = xs.map(() => null);
      for (const dot of symbol.querySelectorAll('circle.dot')) {
        const string = xs.indexOf(Number(dot.getAttribute('cx')));
        frets[string] = base + Math.floor((Number(dot.getAttribute('cy')) - top) / height);
      }
      for (const ring of symbol.querySelectorAll('circle.open')) {
        frets[xs.indexOf(Number(ring.getAttribute('cx')))] = 0;
      }
      for (const cross of symbol.querySelectorAll('line.mute')) {
        const x = (Number(cross.getAttribute('x1')) + Number(cross.getAttribute('x2'))) / 2;
        frets[xs.indexOf(x)] = -1;
      }
      return {
        name: figure.querySelector('figcaption').textContent,
        frets,
        shown: use.getBBox().width > 0 && figure.getBoundingClientRect().width > 0,
      };
    }));
  // G and C as the guitar table has them, Am and Bb7 as the song defines them, the two sus
  // chords as the voicing finder plays them (C D G B F, and C F G B F).
  assert.deepEqual(drawn, [
    { name: 'G', frets: [3, 2, 0, 0, 0, 3], shown: true },
    { name: 'C', frets: [-1, 3, 2, 0, 1, 0], shown: true },
    { name: 'Am', frets: [-1, 0, 2, 2, 1, 0], shown: true },
    { name: 'Cmaj7sus4add9', frets: [-1, 3, 0, 0, 0, 1], shown: true },
    { name: 'Cmaj7sus4', frets: [-1, 3, 3, 0, 0, 1], shown: true },
    { name: 'Bb7', frets: [-1, 6, 8, 6, 8, 6], shown: true },
  ]);
  await page.close();
});

test('the songbook index links land on the songs, and each song prints on its own page', async () => {
  const url = render('book.html', 'book');
  const page = await open(url, 800, 400);
  const links = await page.$$eval('nav.toc a', (as) => as.map((a) => a.textContent));
  assert.deepEqual(links, ['Morning Song', 'Evening Song', 'Night Song']);
  for (let i = 0; i < links.length; i += 1) {
    await page.click(`nav.toc li:nth-child(${i + 1}) a`);
    const landed = await page.evaluate(() => {
      const target = document.getElementById(location.hash.slice(1));
      const top = target.getBoundingClientRect().top;
      return { title: target.querySelector('h1').textContent, inView: top >= -1 && top < innerHeight };
    });
    assert.deepEqual(landed, { title: links[i], inView: true });
  }
  for (const format of ['A4', 'Letter']) {
    const pdf = Buffer.from(await page.pdf({ format })).toString('latin1');
    const pages = pdf.match(/\/Type\s*\/Page(?![a-zA-Z])/g) ?? [];
    assert.equal(pages.length, 1 + links.length, `${format}: the index, then one page a song`);
  }
  await page.close();
});

test('a hostile song runs no script and loads nothing', async () => {
  const url = render('hostile.html', 'hostile.cho');
  const page = await browser.newPage();
  const events = [];
  page.on('dialog', async (dialog) => {
    events.push(`dialog ${dialog.message()}`);
    await dialog.dismiss();
  });
  page.on('console', (message) => events.push(`console ${message.text()}`));
  page.on('pageerror', (error) => events.push(`error ${error.message}`));
  page.on('request', (request) => {
    if (!request.url().startsWith('file:')) events.push(`request ${request.url()}`);
  });
  await page.goto(url, { waitUntil: 'load' });
  // Move over and click everything a handler could have been put on.
  for (const handle of await page.$$('body *')) {
    await handle.hover().catch(() => {});
  }
  await page.mouse.click(10, 10);
  const state = await page.evaluate(() => ({
    pwned: window.__pwned ?? null,
    scripts: document.scripts.length,
    frames: document.querySelectorAll('iframe, object, embed, a[href^="javascript"]').length,
    handlers: [...document.querySelectorAll('*')].flatMap((e) =>
      [...e.attributes].filter((a) => a.name.startsWith('on')).map((a) => `${e.tagName} ${a.name}`)),
    title: document.querySelector('h1').textContent,
    visible: getComputedStyle(document.body).display,
  }));
  assert.deepEqual(state, {
    pwned: null,
    scripts: 0,
    frames: 0,
    handlers: [],
    title: '<script>window.__pwned = 1</script>',
    visible: 'block',
  });
  assert.deepEqual(events.filter((e) => !e.startsWith('console Failed to load resource')), []);
  await page.close();
});
