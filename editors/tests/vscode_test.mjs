// Run by editors/tests/run: node vscode_test.mjs <editors/vscode> <scratch folder>.
// Tokenizes sample songs with the extension's TextMate grammar through vscode-textmate and
// vscode-oniguruma (what VS Code itself uses) and checks the scopes at chosen places, activates
// extension.js against a stand-in for VS Code's API and the client library (VS Code itself is not
// in Debian), then packs the extension with vsce and checks the files in the .vsix.
// Prints one "ok - ..." or "not ok - ..." line per check.
import { execFileSync } from 'node:child_process';
import { mkdirSync, readFileSync, existsSync } from 'node:fs';
import Module, { createRequire } from 'node:module';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const [extensionDir, scratch] = process.argv.slice(2).map((p) => path.resolve(p));
const songs = path.join(path.dirname(fileURLToPath(import.meta.url)), 'songs');
const require = createRequire(path.join(extensionDir, 'package.json'));
const vsctm = require('vscode-textmate');
const oniguruma = require('vscode-oniguruma');

let failed = 0;
function report(ok, name, detail) {
  if (!ok) failed++;
  console.log(`${ok ? 'ok' : 'not ok'} - vscode: ${name}${!ok && detail ? `: ${detail}` : ''}`);
}

const manifest = JSON.parse(readFileSync(path.join(extensionDir, 'package.json'), 'utf8'));
const grammarPath = path.join(extensionDir, manifest.contributes.grammars[0].path);

await oniguruma.loadWASM(readFileSync(require.resolve('vscode-oniguruma/release/onig.wasm')).buffer);
const registry = new vsctm.Registry({
  onigLib: Promise.resolve({
    createOnigScanner: (patterns) => new oniguruma.OnigScanner(patterns),
    createOnigString: (s) => new oniguruma.OnigString(s),
  }),
  loadGrammar: async (scopeName) =>
    scopeName === 'source.chordpro'
      ? vsctm.parseRawGrammar(readFileSync(grammarPath, 'utf8'), grammarPath)
      : null,
});
const grammar = await registry.loadGrammar('source.chordpro');

// The scopes of every character of a song: scopes[line][column], both 1-based.
function scopesOf(file) {
  const lines = readFileSync(path.join(songs, file), 'utf8').replace(/\n$/, '').split('\n');
  let state = vsctm.INITIAL;
  const result = [null];
  for (const line of lines) {
    const { tokens, ruleStack } = grammar.tokenizeLine(line, state);
    const perColumn = [null];
    for (const token of tokens) {
      for (let i = token.startIndex; i < Math.min(token.endIndex, line.length); i++) perColumn.push(token.scopes);
    }
    result.push(perColumn);
    state = ruleStack;
  }
  return result;
}

// File, line, column, scope that must be there ("!" in front: must not be there).
const cases = [
  ['error.cho', 1, 1, 'punctuation.definition.directive.begin.chordpro'],
  ['error.cho', 1, 2, 'keyword.other.directive.chordpro'],
  ['error.cho', 1, 3, 'punctuation.separator.key-value.chordpro'],
  ['error.cho', 1, 5, 'string.unquoted.directive-value.chordpro'],
  ['error.cho', 1, 14, 'punctuation.definition.directive.end.chordpro'],
  ['error.cho', 2, 1, 'comment.line.number-sign.chordpro'],
  ['error.cho', 2, 19, 'comment.line.number-sign.chordpro'],
  ['error.cho', 2, 19, '!constant.other.chord.chordpro'],
  ['error.cho', 3, 1, 'punctuation.definition.chord.begin.chordpro'],
  ['error.cho', 3, 2, 'constant.other.chord.chordpro'],
  ['error.cho', 3, 13, 'constant.other.chord.chordpro'],
  ['error.cho', 3, 21, '!comment.line.number-sign.chordpro'],
  ['error.cho', 4, 14, '!constant.other.chord.chordpro'],
  ['error.cho', 5, 2, 'keyword.other.directive.chordpro'],
  ['error.cho', 6, 2, 'constant.other.chord.chordpro'],
  ['error.cho', 6, 2, 'meta.section.chorus.chordpro'],
  ['error.cho', 6, 11, 'entity.name.tag.chordpro'],
  ['error.cho', 7, 2, 'keyword.other.directive.chordpro'],
  ['error.cho', 7, 2, '!meta.section.chorus.chordpro'],
  ['sections.cho', 2, 6, 'string.unquoted.directive-value.chordpro'],
  ['sections.cho', 3, 10, '!comment.line.number-sign.chordpro'],
  ['sections.cho', 3, 10, 'meta.section.chorus.chordpro'],
  ['sections.cho', 6, 2, 'markup.raw.block.tab.chordpro'],
  ['sections.cho', 6, 2, '!constant.other.chord.chordpro'],
  ['sections.cho', 6, 6, '!keyword.other.directive.chordpro'],
  ['sections.cho', 7, 1, '!comment.line.number-sign.chordpro'],
  ['sections.cho', 8, 2, 'keyword.other.directive.chordpro'],
  ['sections.cho', 8, 2, '!markup.raw.block.tab.chordpro'],
  ['sections.cho', 10, 2, 'constant.other.chord.chordpro'],
  ['sections.cho', 13, 2, 'keyword.other.directive.chordpro'],
  ['sections.cho', 14, 1, '!meta.section.chorus.chordpro'],
  ['sections.cho', 14, 7, 'constant.character.escape.chordpro'],
  ['sections.cho', 14, 9, '!constant.other.chord.chordpro'],
  ['sections.cho', 14, 13, '!keyword.other.directive.chordpro'],
  ['sections.cho', 14, 17, 'entity.name.tag.chordpro'],
  ['sections.cho', 15, 10, 'keyword.other.directive.chordpro'],
  ['sections.cho', 15, 13, 'string.unquoted.directive-value.chordpro'],
];
const tokenized = new Map();
for (const [file, line, column, wanted] of cases) {
  if (!tokenized.has(file)) tokenized.set(file, scopesOf(file));
  const scopes = tokenized.get(file)[line]?.[column] ?? [];
  const absent = wanted.startsWith('!');
  const scope = absent ? wanted.slice(1) : wanted;
  report(scopes.includes(scope) !== absent, `${file}:${line}:${column} ${absent ? 'has no' : 'has'} ${scope}`,
    scopes.join(' '));
}

// The manifest points at files that exist, and the client library resolves.
for (const file of [manifest.main, manifest.contributes.grammars[0].path, manifest.contributes.languages[0].configuration]) {
  report(existsSync(path.join(extensionDir, file)), `manifest file ${file} exists`);
}
const configuration = JSON.parse(readFileSync(path.join(extensionDir, manifest.contributes.languages[0].configuration), 'utf8'));
report(configuration.comments?.lineComment === '#', 'language configuration: "#" comments');
report(JSON.stringify(configuration.brackets) === JSON.stringify([['{', '}'], ['[', ']']]), 'language configuration: brackets');
report(manifest.contributes.configuration.properties['strumwright.server.path']?.type === 'string', 'setting for the server path');
try {
  execFileSync(process.execPath, ['--check', path.join(extensionDir, manifest.main)]);
  require.resolve('vscode-languageclient/node');
  report(true, 'extension.js parses and its client library resolves');
} catch (err) {
  report(false, 'extension.js parses and its client library resolves', String(err));
}

// Activation, against stand-ins: what VS Code would see the extension register and start.
{
  const settings = new Map();
  const registered = new Map();
  const configurationListeners = [];
  const errors = [];
  const clients = [];
  let failStart = false;
  class LanguageClient {
    constructor(id, name, serverOptions, clientOptions) {
      Object.assign(this, { id, name, serverOptions, clientOptions, running: false });
      clients.push(this);
    }
    async start() {
      if (failStart) throw new Error(`spawn ${this.serverOptions.command} ENOENT`);
      this.running = true;
    }
    async stop() {
      this.running = false;
    }
  }
  const vscode = {
    workspace: {
      getConfiguration: (section) => ({ get: (key, fallback) => settings.get(`${section}.${key}`) ?? fallback }),
      onDidChangeConfiguration: (listener) => {
        configurationListeners.push(listener);
        return { dispose() {} };
      },
    },
    window: { showErrorMessage: (message) => errors.push(message) },
    commands: {
      registerCommand: (id, run) => {
        registered.set(id, run);
        return { dispose() {} };
      },
    },
  };
  const stubs = { vscode, 'vscode-languageclient/node': { LanguageClient } };
  const load = Module._load;
  Module._load = function (request, ...rest) {
    return Object.hasOwn(stubs, request) ? stubs[request] : load.call(this, request, ...rest);
  };
  try {
    const extension = require(path.join(extensionDir, manifest.main));
    const context = { subscriptions: [] };
    await extension.activate(context);
    const contributed = (manifest.contributes.commands ?? []).map((c) => c.command).sort();
    report(JSON.stringify([...registered.keys()].sort()) === JSON.stringify(contributed),
      'activation registers exactly the contributed commands', `${[...registered.keys()]} against ${contributed}`);
    report(manifest.activationEvents.includes('onLanguage:chordpro'), 'activates on a ChordPro document');
    const first = clients[0];
    report(clients.length === 1 && first.running, 'activation starts one client', `${clients.length} clients`);
    report(JSON.stringify(first?.serverOptions) === JSON.stringify({ command: 'strumwright-lsp', args: ['--stdio'] }),
      'the client runs strumwright-lsp --stdio', JSON.stringify(first?.serverOptions));
    report(first?.clientOptions.initializationOptions?.extendedFeatures === true,
      'the client asks for the extended features');
    report(first?.clientOptions.documentSelector.every((s) => s.language === 'chordpro'), 'the client serves ChordPro documents');

    await registered.get('strumwright.restartServer')?.();
    report(clients.length === 2 && !first.running && clients[1].running,
      'strumwright.restartServer stops the client and starts another');

    settings.set('strumwright.server.path', ' /opt/strumwright-lsp ');
    for (const listener of configurationListeners) {
      await listener({ affectsConfiguration: (name) => name === 'strumwright.server.path' });
    }
    report(clients.length === 3 && clients[2].serverOptions.command === '/opt/strumwright-lsp' && !clients[1].running,
      'a new strumwright.server.path restarts the client with that server', clients.at(-1)?.serverOptions.command);

    failStart = true;
    await registered.get('strumwright.restartServer')?.();
    report(errors.length === 1 && errors[0].includes("'/opt/strumwright-lsp'") && errors[0].includes('strumwright.server.path'),
      'a server that does not start is reported with its command and the setting', errors.join(' | '));
    failStart = false;
    await registered.get('strumwright.restartServer')?.();
    await extension.deactivate();
    report(clients.every((c) => !c.running), 'deactivation stops the client');
  } catch (err) {
    report(false, 'extension.js activates', String(err && err.stack ? err.stack : err));
  } finally {
    Module._load = load;
  }
}

// vsce packs the extension; the .vsix holds the extension and its runtime dependency only.
mkdirSync(scratch, { recursive: true });
const vsix = path.join(scratch, 'strumwright.vsix');
try {
  execFileSync(path.join(extensionDir, 'node_modules', '.bin', 'vsce'),
    ['package', '--skip-license', '--allow-missing-repository', '--out', vsix],
    { cwd: extensionDir, stdio: ['ignore', 'pipe', 'pipe'] });
  report(existsSync(vsix), 'vsce package produces the .vsix');
} catch (err) {
  report(false, 'vsce package produces the .vsix', `${err.stderr ?? err}`);
}
if (existsSync(vsix)) {
  const listing = execFileSync('unzip', ['-Z1', vsix], { encoding: 'utf8' }).split('\n');
  for (const file of ['extension/package.json', 'extension/extension.js', 'extension/language-configuration.json',
    'extension/syntaxes/chordpro.tmLanguage.json', 'extension/readme.md',
    'extension/node_modules/vscode-languageclient/package.json', 'extension.vsixmanifest']) {
    report(listing.includes(file), `.vsix holds ${file}`);
  }
  for (const prefix of ['extension/node_modules/vscode-textmate/', 'extension/node_modules/vscode-oniguruma/',
    'extension/node_modules/@vscode/vsce/', 'extension/node_modules/.bin/']) {
    report(!listing.some((f) => f.startsWith(prefix)), `.vsix leaves out ${prefix}`);
  }
}

process.exit(failed ? 1 : 0);
