// Load and broken pipes: a flood of changes, input cut off mid-message, a reader that goes away.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { Session, SERVER } from './client.mjs';

function frame(message) {
  const body = Buffer.from(JSON.stringify(message), 'utf8');
  return Buffer.concat([Buffer.from(`Content-Length: ${body.length}\r\n\r\n`, 'ascii'), body]);
}

function peakRssKiB(pid) {
  const status = readFileSync(`/proc/${pid}/status`, 'utf8');
  return Number(/VmHWM:\s+(\d+) kB/.exec(status)[1]);
}

const sanitizerReport = /AddressSanitizer|UndefinedBehaviorSanitizer|LeakSanitizer|runtime error:/;

test('a flood of 10,000 changes: bounded memory, diagnostics in order, then a hover', async () => {
  const s = new Session();
  try {
    await s.initialize(undefined);
    const uri = 'file:///songs/flood.cho';
    // Each version carries about 20 KiB: 200 MiB in all, far more than the server may hold at once.
    const filler = '[G]Amazing grace how [C]sweet the [G]sound\n'.repeat(480);
    const textOf = (v) => `{title: Flood ${v}}\n${'{bad\n'.repeat(v % 7)}${filler}`;
    await s.open(uri, textOf(1));
    const total = 10000;
    for (let v = 2; v <= total; v++) s.change(uri, v, textOf(v));
    const hover = s.request('textDocument/hover', { textDocument: { uri }, position: { line: 0, character: 2 } });
    await s.until(() => s.published(uri).length >= total, 'diagnostics for every version', 300000);
    const counts = s.published(uri).map((p) => p.diagnostics.length);
    const expected = Array.from({ length: total }, (_, i) => (i + 1) % 7);
    assert.deepEqual(counts, expected, 'one publication per version, in version order');
    assert.deepEqual((await hover).range, { start: { line: 0, character: 1 }, end: { line: 0, character: 6 } });
    const peak = peakRssKiB(s.proc.pid);
    const limitMiB = Number(process.env.E2E_PEAK_RSS_MIB ?? 256);
    assert.ok(peak < limitMiB * 1024, `peak RSS ${peak} KiB stays under ${limitMiB} MiB while 200 MiB of changes arrive`);
    const { status } = await s.shutdownAndExit();
    assert.deepEqual(status, { code: 0, signal: null });
    assert.doesNotMatch(s.stderr, sanitizerReport);
  } finally {
    s.proc.kill();
  }
});

function rawServer() {
  const proc = spawn(SERVER, [], { stdio: ['pipe', 'pipe', 'pipe'], env: { ...process.env, NO_COLOR: '1' } });
  let stderr = '';
  proc.stderr.on('data', (d) => { stderr += d; });
  // Once the server has left (what some tests wait for), further writes fail with EPIPE.
  proc.stdin.on('error', (error) => { if (error.code !== 'EPIPE') throw error; });
  const exited = new Promise((resolve) => proc.on('exit', (code, signal) => resolve({ code, signal, stderr: () => stderr })));
  return { proc, exited };
}

const initialize = frame({ jsonrpc: '2.0', id: 1, method: 'initialize', params: { capabilities: {} } });
const initialized = frame({ jsonrpc: '2.0', method: 'initialized', params: {} });

test('end of input in the middle of a message ends the server with status 0', async () => {
  const { proc, exited } = rawServer();
  proc.stdout.resume();
  const half = frame({ jsonrpc: '2.0', id: 2, method: 'textDocument/hover', params: { textDocument: { uri: 'file:///a' }, position: { line: 0, character: 0 } } });
  proc.stdin.write(Buffer.concat([initialize, initialized, half.subarray(0, half.length - 10)]));
  proc.stdin.end();
  const { code, signal, stderr } = await exited;
  assert.deepEqual({ code, signal }, { code: 0, signal: null });
  assert.doesNotMatch(stderr(), sanitizerReport);
});

test('a header promising more than ever arrives ends cleanly at end of input', async () => {
  const { proc, exited } = rawServer();
  proc.stdout.resume();
  proc.stdin.write(Buffer.concat([initialize, Buffer.from('Content-Length: 9999999999999\r\n\r\n{"jsonrpc":"2.0"')]));
  proc.stdin.end();
  const { code, signal, stderr } = await exited;
  assert.deepEqual({ code, signal }, { code: 0, signal: null });
  assert.doesNotMatch(stderr(), sanitizerReport);
});

test('a closed output pipe ends the server with status 0, without spinning', async () => {
  const { proc, exited } = rawServer();
  proc.stdin.write(Buffer.concat([initialize, initialized]));
  await new Promise((resolve) => proc.stdout.once('data', resolve));
  proc.stdout.destroy(); // the editor stops reading
  const started = Date.now();
  // Every answer now fails to be written; keep asking until the server notices and leaves.
  for (let i = 0; i < 200 && proc.exitCode === null; i++) {
    proc.stdin.write(frame({ jsonrpc: '2.0', id: 100 + i, method: 'textDocument/hover', params: { textDocument: { uri: 'file:///a' }, position: { line: 0, character: 0 } } }));
    await new Promise((resolve) => setTimeout(resolve, 10));
  }
  proc.stdin.end();
  const { code, signal, stderr } = await exited;
  assert.deepEqual({ code, signal }, { code: 0, signal: null });
  assert.ok(Date.now() - started < 10000, 'the server left promptly');
  assert.doesNotMatch(stderr(), sanitizerReport);
});
