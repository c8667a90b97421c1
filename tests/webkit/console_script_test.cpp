// The console script as the page runs it, judged by a real JavaScript engine (Node.js): each
// console call and uncaught error posts one message whose decoded text is what a browser's own
// console line reads, whatever the page does to the globals afterwards.
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/wait.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/console_message.h"
#include "core/console_script.h"
#include "node_script.h"
#include "temp_dir.h"

namespace qv::webkit {
namespace {

// A page world with what the script needs: the message handler, location and the window's
// event listeners. Each posted message goes out as one line.
constexpr const char* kPageWorld = R"JS(
const listeners = {};
globalThis.window = globalThis;
globalThis.location = {href: 'file:///page.html'};
globalThis.addEventListener = (type, listener) => { listeners[type] = listener; };
globalThis.webkit = {messageHandlers: {qvConsole: {postMessage(text) {
  process.stdout.write(text + '\n');
}}}};
for (const m of Object.keys(console)) console[m] = () => {};
)JS";

// Messages are matched by position, so a call added here needs its entry at the same place in the
// expected list. Some calls must post nothing: log without arguments, countReset of a known
// counter, a true assert and the first time('t'). The globals are replaced step by step, so the
// later calls run against a page that has changed more. If any trap calls ran, it prints a line of
// its own, which upsets the count of messages.
constexpr const char* kPageCalls = R"JS(
console.log('qv-msg one');
console.log('qv-msg two', 2, {a: 1});
console.info([1, [2, 3], null, undefined], null, undefined, true);
console.warn(Symbol('s'), -0, 1.5, 10n, NaN);
console.error(new Error('boom'));
console.debug(Object.create(null));
console.log({toString() { throw new Error('no'); }});
console.log('caf\u00e9 \ud83d\ude00');
console.log();
String = () => 'hijacked'; JSON.stringify = () => 'hijacked';
console.log('after', 'hijack');
console.count('c'); console.count('c'); console.countReset('c'); console.count('c');
console.countReset('nothing');
console.count();
console.group('g', 1); console.groupEnd();
console.assert(false, 'failed', 2); console.assert(true, 'never'); console.assert(0);
console.trace('traced'); console.dir('dir'); console.table('table');
console.time('t'); console.time('t'); console.timeEnd('missing');
console.log([new Map([[1, 2]]), new Set(), function f() {}, new Error('deep'), /r/gi, {}, [[]],
             Symbol('n'), 5n, true], /top/m, new Uint8Array(3), new Array(101), function g() {});
// Whatever the page puts in the way, none of its code runs for the console.
const ran = () => process.stdout.write('page code ran\n');
Object.defineProperty(Array.prototype, '0', {set(v) { ran(); }, get() { ran(); }, configurable: true});
Object.defineProperty(Object.prototype, 'value', {get() { ran(); return 1; }, configurable: true});
const stringProto = Object.getPrototypeOf('');  // String itself is the page's by now
Array.prototype.toJSON = stringProto.toJSON = Object.prototype.toJSON = () => { ran(); };
Array.prototype.join = Array.prototype.slice = Array.prototype[Symbol.iterator] = ran;
stringProto.charCodeAt = ran;
RegExp.prototype.exec = ran;
class Sneaky { get [Symbol.toStringTag]() { ran(); return 'x'; } }
console.log('guarded', [1, 'a'], {toString() { ran(); }}, new Sneaky(), /g/, "quote\" \\ \n");
listeners.error({error: new TypeError('bad'), message: 'TypeError: bad', filename: 'file:///x.js',
                 lineno: 7});
listeners.error({error: null, message: 'Script error.', filename: '', lineno: 0});
listeners.unhandledrejection({reason: new Error('rejected')});
)JS";

// The location is not part of this; it is checked separately for the one error that has a file and
// a line.
struct Expected {
  ConsoleLevel level;
  std::string text;
};

TEST(ConsoleScript, EveryCallAndUncaughtErrorReadsAsTheBrowserConsoleLine) {
  if (node_missing()) GTEST_SKIP() << "no node";
  qv::support::TempDir dir;
  const std::string path = dir.path() + "/page.js";
  // The order matters: the world must exist before the script runs, and the calls come after the
  // script has wrapped the console. The world also silences Node's own console methods, so they
  // add no lines to the output. Being one file, the calls can reach the world's listeners constant
  // and fire the handlers by hand.
  std::ofstream(path) << kPageWorld << console_script() << kPageCalls;

  // Inside an array, null, undefined and functions read as nothing and a nested array as its
  // length, so [1, [2, 3], null, undefined] gives "1,Array(2),,". As arguments of their own, null
  // and undefined are spelled out and a function shows its source. An array of 101 elements is
  // given as its length even at the top level.
  const std::vector<Expected> expected = {
      {ConsoleLevel::kInfo, "qv-msg one"},
      {ConsoleLevel::kInfo, "qv-msg two 2 [object Object]"},
      {ConsoleLevel::kInfo, "1,Array(2),, null undefined true"},
      {ConsoleLevel::kWarning, "Symbol(s) 0 1.5 10n NaN"},
      {ConsoleLevel::kError, "Error: boom"},
      {ConsoleLevel::kDebug, "[object Object]"},
      {ConsoleLevel::kInfo, "[object Object]"},
      {ConsoleLevel::kInfo, "caf\xc3\xa9 \xf0\x9f\x98\x80"},
      {ConsoleLevel::kInfo, "after hijack"},
      {ConsoleLevel::kInfo, "c: 1"},
      {ConsoleLevel::kInfo, "c: 2"},
      {ConsoleLevel::kInfo, "c: 1"},
      {ConsoleLevel::kWarning, "Count for 'nothing' does not exist"},
      {ConsoleLevel::kInfo, "default: 1"},
      {ConsoleLevel::kInfo, "g 1"},
      {ConsoleLevel::kInfo, "console.groupEnd"},
      {ConsoleLevel::kError, "failed 2"},
      {ConsoleLevel::kError, "console.assert"},
      {ConsoleLevel::kInfo, "traced"},
      {ConsoleLevel::kInfo, "dir"},
      {ConsoleLevel::kInfo, "table"},
      {ConsoleLevel::kWarning, "Timer 't' already exists"},
      {ConsoleLevel::kWarning, "Timer 'missing' does not exist"},
      {ConsoleLevel::kInfo,
       "Map(1),Set(0),,Error: deep,/r/gi,[object Object],Array(1),Symbol(n),5n,true /top/m "
       "[object Uint8Array] Array(101) function g() {}"},
      {ConsoleLevel::kInfo, "guarded 1,a [object Object] [object Object] /g/ quote\" \\ \n"},
      {ConsoleLevel::kError, "Uncaught TypeError: bad"},
      {ConsoleLevel::kError, "Uncaught Script error."},
      {ConsoleLevel::kError, "Uncaught (in promise) Error: rejected"},
  };
  const std::vector<std::string> posted = run_node(path);
  // Fatal, because the loop indexes expected by the position in posted. A line break inside a
  // message is escaped in its JSON, so each message still takes one line.
  ASSERT_EQ(posted.size(), expected.size());
  for (size_t i = 0; i < posted.size(); ++i) {
    const auto entry = decode_console_message(posted[i]);
    ASSERT_TRUE(entry.has_value()) << posted[i];
    EXPECT_EQ(entry->text, expected[i].text) << "message " << i;
    EXPECT_EQ(entry->level, expected[i].level) << "message " << i;
  }
  // The uncaught error keeps where it happened.
  std::optional<ConsoleEntry> located;
  // The search runs on the undecoded JSON, which works because this phrase has no character that
  // JSON must escape.
  for (const std::string& message : posted) {
    if (message.find("Uncaught TypeError") != std::string::npos)
      located = decode_console_message(message);
  }
  ASSERT_TRUE(located.has_value());
  EXPECT_EQ(located->source, "file:///x.js");
  // File and line are those handed to listeners.error as filename and lineno.
  EXPECT_EQ(located->line, 7);
}

// Only the page's own load event speaks for the page: the script runs in every frame, and a
// child frame that finishes loading first must not end the command hold.
TEST(ConsoleScript, OnlyTheTopFrameReportsItsLoad) {
  if (node_missing()) GTEST_SKIP() << "no node";
  // This world offers only the qvLoaded handler, so a line of output here stands for a reported
  // load.
  constexpr const char* kFrameWorld = R"JS(
const listeners = {};
globalThis.window = globalThis;
globalThis.addEventListener = (type, listener) => { listeners[type] = listener; };
globalThis.webkit = {messageHandlers: {qvLoaded: {postMessage() {
  process.stdout.write('loaded\n');
}}}};
)JS";
  // What differs is whether top is the global object itself or some other object.
  const std::pair<const char*, std::vector<std::string>> cases[] = {
      {"globalThis.top = globalThis;", {"loaded"}},  // the page itself
      {"globalThis.top = {};", {}},                  // a frame inside it
  };
  for (const auto& [top, expected] : cases) {
    qv::support::TempDir dir;
    const std::string path = dir.path() + "/frame.js";
    // top is set before the script, so it is in place whenever the script looks at it. The guard
    // on listeners.load accepts a script that registers no listener in a child frame as well as
    // one whose listener stays silent. In the page itself, the load must be reported exactly once.
    std::ofstream(path) << kFrameWorld << top << "\n"
                        << console_script() << "if (listeners.load) listeners.load({});\n";
    EXPECT_EQ(run_node(path), expected) << top;
  }
}

}  // namespace
}  // namespace qv::webkit
