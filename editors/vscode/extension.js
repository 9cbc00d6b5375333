// Starts strumwright-lsp for ChordPro documents, from the PATH or from the
// "strumwright.server.path" setting, with the server's extended features on.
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

async function activate(context) {
  context.subscriptions.push(
    vscode.workspace.onDidChangeConfiguration(async (event) => {
      if (event.affectsConfiguration('strumwright.server.path')) {
        await stopClient();
        await startClient();
      }
    })
  );
  await startClient();
}

function deactivate() {
  return stopClient();
}

module.exports = { activate, deactivate };
