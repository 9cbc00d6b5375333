// A real LSP client (vscode-languageserver-protocol over vscode-jsonrpc) driving the built server
// over stdio, with helpers to wait for the notifications the server pushes.
import { spawn } from 'node:child_process';
import {
  createProtocolConnection,
  StreamMessageReader,
  StreamMessageWriter,
} from 'vscode-languageserver-protocol/node.js';

export const SERVER = process.env.STRUMWRIGHT_EXE ?? new URL('../build/strumwright-lsp', import.meta.url).pathname;

export class Session {
  constructor() {
    this.proc = spawn(SERVER, ['--stdio'], { stdio: ['pipe', 'pipe', 'pipe'], env: { ...process.env, NO_COLOR: '1' } });
    this.stderr = '';
    this.proc.stderr.on('data', (d) => { this.stderr += d; });
    this.exited = new Promise((resolve) => this.proc.on('exit', (code, signal) => resolve({ code, signal })));
    this.connection = createProtocolConnection(
      new StreamMessageReader(this.proc.stdout),
      new StreamMessageWriter(this.proc.stdin),
    );
    this.diagnostics = new Map(); // uri -> list of published diagnostic arrays, in arrival order
    this.logMessages = [];
    this.waiters = [];
    this.connection.onNotification('textDocument/publishDiagnostics', (params) => {
      if (!this.diagnostics.has(params.uri)) this.diagnostics.set(params.uri, []);
      this.diagnostics.get(params.uri).push(params);
      this.#wake();
    });
    this.connection.onNotification('window/logMessage', (params) => {
      this.logMessages.push(params);
      this.#wake();
    });
    this.connection.listen();
  }

  #wake() {
    const pending = this.waiters;
    this.waiters = [];
    for (const w of pending) w();
  }

  /// Resolves once `predicate()` holds, re-checking after every notification; rejects after `ms`.
  async until(predicate, what, ms = 10000) {
    const deadline = Date.now() + ms;
    while (!predicate()) {
      const left = deadline - Date.now();
      if (left <= 0) throw new Error(`timed out waiting for ${what}`);
      await new Promise((resolve) => {
        const timer = setTimeout(resolve, left);
        this.waiters.push(() => { clearTimeout(timer); resolve(); });
      });
    }
  }

  published(uri) {
    return this.diagnostics.get(uri) ?? [];
  }

  async initialize(positionEncodings, initializationOptions) {
    const capabilities = positionEncodings ? { general: { positionEncodings } } : {};
    const params = { processId: process.pid, rootUri: null, capabilities };
    if (initializationOptions !== undefined) params.initializationOptions = initializationOptions;
    const result = await this.connection.sendRequest('initialize', params);
    await this.connection.sendNotification('initialized', {});
    return result;
  }

  open(uri, text) {
    return this.connection.sendNotification('textDocument/didOpen', {
      textDocument: { uri, languageId: 'chordpro', version: 1, text },
    });
  }

  change(uri, version, text) {
    return this.connection.sendNotification('textDocument/didChange', {
      textDocument: { uri, version },
      contentChanges: [{ text }],
    });
  }

  close(uri) {
    return this.connection.sendNotification('textDocument/didClose', { textDocument: { uri } });
  }

  request(method, params) {
    return this.connection.sendRequest(method, params);
  }

  async shutdownAndExit() {
    const result = await this.connection.sendRequest('shutdown');
    await this.connection.sendNotification('exit');
    const status = await this.exited;
    this.connection.dispose();
    return { result, status };
  }
}
