// Starts strumwright-lsp for ChordPro documents, from the PATH or from the
// "strumwright.server.path" setting, with the server's extended features on.
//
// The editor's own keys reach what the server answers: completion, hover, go to definition
// (F12), references (Shift+F12), code actions (Ctrl+.), formatting, the outline, folding and
// semantic colours. The extension adds the commands below.
'use strict';

const vscode = require('vscode');
const { LanguageClient } = require('vscode-languageclient/node');

let client;

function serverCommand() {
  const configured = vscode.workspace.getConfiguration('strumwright').get('server.path', '');
  return typeof configured === 'string' && configured.trim() !== '' ? configured.trim() : 'strumwright-lsp';
}

async function startClient() {
  const command = serverCommand();
  const serverOptions = { command, args: ['--stdio'] };
  const clientOptions = {
    documentSelector: [
      { scheme: 'file', language: 'chordpro' },
      { scheme: 'untitled', language: 'chordpro' },
    ],
    initializationOptions: { extendedFeatures: true },
  };
  client = new LanguageClient('strumwright', 'strumwright-lsp', serverOptions, clientOptions);
  try {
    await client.start();
  } catch (err) {
    client = undefined;
    vscode.window.showErrorMessage(
      `strumwright: cannot start the language server '${command}': ${err && err.message ? err.message : err}. ` +
        'Install strumwright-lsp on the PATH or set "strumwright.server.path".'
    );
  }
}

async function stopClient() {
  if (client) {
    const running = client;
    client = undefined;
    await running.stop();
  }
}

async function restartClient() {
  await stopClient();
  await startClient();
}

// The commands, by the id under which package.json contributes each (with its title). The
// commands of the server's next features (transposition to a key, capo, preview) come here, and
// their settings under "contributes.configuration" in package.json.
const commands = {
  'strumwright.restartServer': restartClient,
};

async function activate(context) {
  for (const [id, run] of Object.entries(commands)) {
    context.subscriptions.push(vscode.commands.registerCommand(id, run));
  }
  context.subscriptions.push(
    vscode.workspace.onDidChangeConfiguration(async (event) => {
      if (event.affectsConfiguration('strumwright.server.path')) {
        await restartClient();
      }
    })
  );
  await startClient();
}

function deactivate() {
  return stopClient();
}

module.exports = { activate, deactivate };
