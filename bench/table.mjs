// Prints the benchmark report table from Google Benchmark JSON files.
import { readFileSync } from 'node:fs';

// Aggregates of constant counters come out as NaN or inf, which JSON has no words for.
const parse = (text) => JSON.parse(text.replace(/:\s*-?(nan|NaN|inf|Infinity)\b/g, ': null'));
const runs = process.argv.slice(2).flatMap((file) => parse(readFileSync(file, 'utf8')).benchmarks);
const find = (prefix, aggregate) =>
  runs.find((r) => r.name.startsWith(prefix) && (aggregate ? r.aggregate_name === aggregate : true));
const mbps = (r) => (r ? `${(r.bytes_per_second / 1e6).toFixed(0)} MB/s` : 'n/a');
const fixed = (v, digits, unit) => (v === undefined ? 'n/a' : `${v.toFixed(digits)} ${unit}`);

const rows = [];
const throughput = (label, prefix, target) => rows.push([label, mbps(find(prefix, 'median')), target]);
throughput('lexing, token by token, realistic 1 MiB', 'BM_LexerPull/realistic_1MiB', '>= 250 MB/s');
throughput('lexing, token by token, realistic 10 MiB', 'BM_LexerPull/realistic_10MiB', '>= 500 MB/s');
throughput('reference: bare split of the same text into owned tokens (punctuation and line feeds only)', 'BM_BareTokenSplit', '');
throughput('lexing into a reused token, realistic 10 MiB', 'BM_LexerPullInto/realistic_10MiB', '>= 250 MB/s');
throughput('lexing into one token list, realistic 1 MiB', 'BM_LexerTokenize/realistic_1MiB', '');
throughput('lexing into one token list, realistic 10 MiB', 'BM_LexerTokenize/realistic_10MiB', '');
throughput('parsing, realistic 1 MiB', 'BM_ParseMultiLenient/realistic_1MiB', '>= 150 MB/s');
throughput('parsing, realistic 10 MiB', 'BM_ParseMultiLenient/realistic_10MiB', '>= 200 MB/s');
throughput('parsing, error-heavy 10 MiB', 'BM_ParseMultiLenient/error_heavy_10MiB', '');
throughput('parsing, then freeing the result, realistic 1 MiB', 'BM_ParseMultiLenientAndFree/realistic_1MiB', '');
throughput('parsing, then freeing the result, realistic 10 MiB', 'BM_ParseMultiLenientAndFree/realistic_10MiB', '');
throughput('copying a parsed song model (no parsing), realistic 1 MiB', 'BM_CopySongModel/realistic_1MiB', '');
throughput('errors only (what diagnostics use), realistic 10 MiB', 'BM_CollectParseErrors/realistic_10MiB', '>= 400 MB/s');
throughput('formatting, realistic 10 MiB', 'BM_FormatDocument/realistic_10MiB', '>= 300 MB/s');
throughput('rendering a 10 MiB songbook to HTML, diagrams included', 'BM_RenderHtml/songbook_10MiB', '>= 100 MB/s');
throughput('rendering a 10 MiB songbook to a text chord sheet', 'BM_RenderText/songbook_10MiB', '');
// Chord diagrams found, not looked up: the whole search and ranking of one chord's voicings.
for (const instrument of ['guitar', 'ukulele', 'baritone_ukulele', 'mandolin', 'banjo']) {
  const r = find(`BM_Voicings/all_${instrument}`, 'median');
  const label = `every voicing of a chord, 1,000 chord symbols, ${instrument.replace('_', ' ')} (median per chord)`;
  rows.push([label, fixed(r?.per_chord === undefined ? undefined : r.per_chord * 1e6, 0, 'us'), '< 1000 us']);
}
for (const size of [1, 10]) {
  const r = find(`BM_DidOpenToDiagnostics/${size}/`);
  rows.push([`didOpen to diagnostics, ${size} MiB (median)`, fixed(r?.median_ms, 1, 'ms'), size === 10 ? '< 150 ms' : '']);
  rows.push([`peak RSS while publishing, ${size} MiB`, r ? `${r.peak_rss_MiB.toFixed(1)} MiB (${r.peak_rss_x_doc.toFixed(1)}x)` : 'n/a', size === 10 ? '< 12x' : '']);
}
rows.push(['completion round trip, last line of 10 MiB (median)', fixed(find('BM_CompletionOnLastLineOf10MiB')?.median_us, 0, 'us'), '< 2000 us']);
rows.push(['hover round trip, last line of 10 MiB (median)', fixed(find('BM_HoverOnLastLineOf10MiB')?.median_us, 0, 'us'), '< 2000 us']);
rows.push(['idle RSS', fixed(find('BM_IdleRss')?.rss_MiB, 1, 'MiB'), '']);
const many = find('BM_RssWith256Open1MiBDocuments');
rows.push(['RSS with 256 open 1 MiB documents', many ? `${many.rss_MiB.toFixed(0)} MiB (${many.rss_x_total.toFixed(2)}x)` : 'n/a', '< 1.3x']);

// Publishing against the do-nothing server and the bare scan: only these ratios, taken in one run, compare.
const flood = find('BM_FloodDidOpen10MiB');
rows.push(['flood document (10 MiB of "{}\\n{ns}\\n"): didOpen to publishDiagnostics (median)', flood?.median_ms === undefined ? 'n/a' : `${(flood.median_ms / 1e3).toFixed(2)} s`, '<= 1.5 s']);
rows.push(['flood document: server peak RSS', flood?.peak_rss_x_doc === undefined ? 'n/a' : `${flood.peak_rss_x_doc.toFixed(0)}x the document (${flood.peak_rss_MiB.toFixed(0)} MiB)`, '<= 30x']);
const floods = find('BM_Flood32Documents');
rows.push(['32 open flood documents: the last one\'s didOpen to publishDiagnostics', fixed(floods?.last_ms, 0, 'ms'), '']);
rows.push(['32 open flood documents: server peak RSS', floods?.peak_rss_MiB === undefined ? 'n/a' : `${floods.peak_rss_MiB.toFixed(0)} MiB (${floods.peak_rss_x_texts.toFixed(2)}x the 32 texts)`, 'bounded']);
const own = find('BM_OwnCost10MiB');
const ratio = (value, a, b) => (value === undefined ? 'n/a' : `${value.toFixed(2)} (${a.toFixed(1)} ms / ${b.toFixed(1)} ms)`);
rows.push(['do-nothing server, didOpen 10 MiB to its empty diagnostics (median)', fixed(own?.null_clean_ms, 1, 'ms'), '']);
rows.push(['error-heavy 10 MiB songbook own cost / clean 10 MiB songbook own cost', ratio(own?.error_heavy_over_clean, own?.own_error_heavy_ms, own?.own_clean_ms), '<= 1.3']);
rows.push(['clean 10 MiB own cost / bare line-and-column scan of the same text', ratio(own?.clean_over_scan, own?.own_clean_ms, own?.scan_ms), '<= 2.0']);
const lastLine = find('BM_LastLineMinusOneLine');
const delta = (us) => (us === undefined ? 'n/a' : `${us >= 0 ? '+' : '-'}${(Math.abs(us) / 1e3).toFixed(3)} ms`);
rows.push(['hover, last line of 10 MiB minus one-line document (medians)', delta(lastLine?.hover_delta_us), '<= +0.1 ms']);
rows.push(['completion, last line of 10 MiB minus one-line document (medians)', delta(lastLine?.completion_delta_us), '<= +0.1 ms']);
// The extended features with the switch on, through the executable (UTF-16 positions).
for (const [label, name] of [['semantic tokens (full)', 'semantic_tokens_full'], ['outline', 'document_symbol'], ['folding', 'folding_range']]) {
  for (const [size, bytes, target] of [['10 MiB', 10485760, '< 50 ms'], ['5 KB song', 5000, '< 1 ms']]) {
    const r = find(`BM_ExtendedRoundTrip/${name}/${bytes}/`);
    const digits = size === '10 MiB' ? 1 : 3;
    // The server's processor time comes in clock ticks of 10 ms: a figure for the large document only.
    const cpu = size === '10 MiB' && r ? ` (server CPU ${fixed(r.server_cpu_ms, 1, 'ms')})` : '';
    const figure = r ? `${fixed(r.median_ms, digits, 'ms')}${cpu}` : 'n/a';
    rows.push([`${label} round trip, ${size} (median)`, figure, target]);
  }
}
const change = find('BM_DidChangeToDiagnostics10MiB');
rows.push(['didChange to diagnostics, 10 MiB: one-character ranged edit / whole text (medians)', ratio(change?.ranged_over_whole, change?.ranged_ms, change?.whole_text_ms), '<= 0.5']);
rows.push(['didChange to diagnostics, 10 MiB: server CPU, ranged edit / whole text', change ? ratio(change.ranged_server_cpu_ms / change.whole_text_server_cpu_ms, change.ranged_server_cpu_ms, change.whole_text_server_cpu_ms) : 'n/a', '']);
for (const r of runs.filter((r) => r.error_occurred)) console.error(`${r.name}: ${r.error_message}`);
// The strumwright tool as a process over 10,000 generated songs (wall clock; the CPU figure is
// the process's own user and system time, which a busy machine does not inflate). Two references
// say what this machine allows at the moment: the plain open, read and close of the same files,
// what a second thread gives to plain arithmetic, and what a second process gives to the tool.
const floor = find('BM_ReadTreeFloor', 'median');
const ceiling = find('BM_TwoThreadCeiling', 'median');
const processes = find('BM_TwoProcessCeiling', 'median');
for (const [label, prefix] of [['check', 'BM_CliCheck/jobs:'], ['fmt --check', 'BM_CliFmtCheck/jobs:']]) {
  const at = (jobs) => find(`${prefix}${jobs}/`, 'median');
  for (const jobs of [1, 2]) {
    const r = at(jobs);
    const figure = r ? `${mbps(r)}, ${r.items_per_second.toFixed(0)} files/s (CPU ${r.cpu_MBps.toFixed(0)} MB/s)` : 'n/a';
    rows.push([`strumwright ${label} -j ${jobs}, 10,000 songs (median)`, figure, jobs === 1 ? '>= 150 MB/s' : '']);
  }
  const [one, two] = [at(1), at(2)];
  rows.push([`strumwright ${label}, -j 2 over -j 1`, one && two ? `${(two.bytes_per_second / one.bytes_per_second).toFixed(2)}x` : 'n/a', '>= 1.7x']);
}
rows.push(['reference: open, read and close the same 10,000 files, a system call each (CPU, median)', floor ? `${floor.cpu_MBps.toFixed(0)} MB/s` : 'n/a', '']);
rows.push(['reference: two threads over one on plain arithmetic, this machine now (median)', ceiling ? `${ceiling.two_over_one.toFixed(2)}x` : 'n/a', '']);
rows.push(['reference: two processes over one, each checking half of the same tree with -j 1 (median)', processes ? `${processes.two_over_one.toFixed(2)}x` : 'n/a', '']);
const sideBySide = find('BM_TwoJobsOverTwoProcesses', 'median');
rows.push(['strumwright check -j 2 over those two processes, side by side in each run (speed, median)', sideBySide ? `${sideBySide.jobs_over_processes.toFixed(2)}x` : 'n/a', '>= 0.9x']);
for (const songs of [10000, 100000]) {
  const r = find(`BM_CliCheckPeakRss/songs:${songs}/`, 'median');
  const figure = r ? `${r.peak_rss_MiB.toFixed(1)} MiB (tree ${r.tree_MiB.toFixed(0)} MiB)` : 'n/a';
  rows.push([`strumwright check -j 2 peak RSS, ${songs.toLocaleString('en')} songs`, figure, songs === 100000 ? 'same as 10,000' : '']);
}
const startup = find('BM_CliStartup', 'median');
rows.push(['strumwright check start-up, one small file (median)', startup ? `${fixed(startup.real_time / 1000, 2, 'ms')} (CPU ${fixed(startup.cpu_ms, 2, 'ms')})` : 'n/a', '< 5 ms']);

const widths = [0, 1, 2].map((i) => Math.max(...rows.map((r) => r[i].length), ['measure', 'figure', 'target'][i].length));
const line = (cells) => `| ${cells.map((c, i) => c.padEnd(widths[i])).join(' | ')} |`;
console.log(line(['measure', 'figure', 'target']));
console.log(`|${widths.map((w) => '-'.repeat(w + 2)).join('|')}|`);
for (const r of rows) console.log(line(r));
