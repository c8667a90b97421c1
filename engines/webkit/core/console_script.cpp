#include "core/console_script.h"

namespace qv::webkit {

// What the page later does to String, JSON or the console cannot change what reaches the
// engine: the script keeps its own references. A value whose string form throws (an object
// without a prototype, a hostile toString) reads as Object.prototype.toString gives it. The
// original console method still runs, so the page sees its console behave as before.
const char* console_script() {
  return R"JS((function () {
  'use strict';
  const handlers = window.webkit && window.webkit.messageHandlers;
  const loaded = handlers && handlers.qvLoaded;
  if (loaded && window === window.top) {
    const done = loaded.postMessage.bind(loaded);
    addEventListener('load', () => { try { done(''); } catch (e) {} });
  }
  const channel = handlers && handlers.qvConsole;
  if (!channel) return;
  const post = channel.postMessage.bind(channel);
  const stringify = JSON.stringify;
  const toText = String;
  const objectText = Object.prototype.toString;
  const apply = Reflect.apply;
  const text = (value) => {
    try { return toText(value); } catch (e) {
      try { return apply(objectText, value, []); } catch (e2) { return ''; }
    }
  };
  const send = (level, args, source, line) => {
    try { post(stringify({level: level, args: args, source: source, line: line})); } catch (e) {}
  };
  const here = () => { try { return toText(location.href); } catch (e) { return ''; } };
  for (const method of ['log', 'info', 'warn', 'error', 'debug']) {
    const original = console[method];
    console[method] = function (...values) {
      const args = [];
      for (let i = 0; i < values.length; ++i) args[i] = text(values[i]);
      send(method, args, here(), 0);
      if (typeof original === 'function') return apply(original, console, values);
    };
  }
  addEventListener('error', (event) => {
    const thrown = event.error !== undefined && event.error !== null ? text(event.error)
                                                                     : toText(event.message);
    send('error', ['Uncaught ' + thrown], toText(event.filename || here()), event.lineno || 0);
  });
  addEventListener('unhandledrejection', (event) => {
    send('error', ['Uncaught (in promise) ' + text(event.reason)], here(), 0);
  });
})();
)JS";
}

}  // namespace qv::webkit
