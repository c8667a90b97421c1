// Runs in every document of a page before the page's own scripts. Each console message the
// browser reports costs its main thread about as much as a frame's worth of work does in a
// thousandth of a second: a page that logs as fast as it can would take the frames' share of the
// browser. So the plain calls (log, info, warn, error, debug whose arguments are all strings,
// numbers, booleans, bigints, null or undefined, and whose first argument holds no format
// directive) are gathered here, with the text the engine would give them and where they came
// from, and handed over together through a binding, once the running task ends or when enough
// are waiting. A call that comes a millisecond or more after the last hand-over goes at once, so
// a page that logs a line and then computes for a while (or hangs) is heard before it does. Every other console call, an uncaught error and a rejected promise first hand over
// what is waiting, so the order stays the page's; the engine reads the place of such a call from
// the first frame that is not this program's (named by its sourceURL below). The binding's name
// is replaced by the engine.
(() => {
  const bindingName = '__QV_CONSOLE_BINDING__';
  const send = globalThis[bindingName];
  if (typeof send !== 'function') return;
  delete globalThis[bindingName];
  const console = globalThis.console;
  if (typeof console !== 'object' || console === null) return;

  // The page may change any of these later; these are the originals.
  const stringify = JSON.stringify;
  const queue = queueMicrotask;
  const apply = Reflect.apply;
  const isSame = Object.is;
  const toText = String;
  const captureStack = Error.captureStackTrace;
  const clock = performance;
  const now = performance.now;
  const ErrorType = Error;

  const kMostWaiting = 256;
  const kQuietMs = 1;
  let waiting = [];
  let flushQueued = false;
  let lastSent = -Infinity;
  const flush = () => {
    flushQueued = false;
    if (waiting.length === 0) return;
    const batch = waiting;
    waiting = [];
    lastSent = apply(now, clock, []);
    send(stringify(batch));
  };

  // The text a browser console line gives the arguments, or null when only the browser can
  // tell (an object, a symbol, a format directive).
  const plainText = (args) => {
    if (args.length === 0) return null;
    let text = '';
    for (let i = 0; i < args.length; i++) {
      const arg = args[i];
      let part;
      switch (typeof arg) {
        case 'string':
          if (i === 0 && arg.includes('%')) return null;
          part = arg;
          break;
        case 'number':
          part = isSame(arg, -0) ? '0' : toText(arg);
          break;
        case 'boolean':
          part = arg ? 'true' : 'false';
          break;
        case 'undefined':
          part = 'undefined';
          break;
        case 'bigint':
          part = toText(arg) + 'n';
          break;
        case 'object':
          if (arg !== null) return null;
          part = 'null';
          break;
        default:
          return null;
      }
      text += i === 0 ? part : ' ' + part;
    }
    return text;
  };

  // Where the call came from: the script's address and its 1-based line, from the frame below
  // the console method; ['', 0] when the page's changes to Error leave no frame to read.
  // The page's own Error.prepareStackTrace is set aside meanwhile: none of its code runs here.
  const callSite = (method) => {
    const holder = {};
    const limit = ErrorType.stackTraceLimit;
    const prepare = ErrorType.prepareStackTrace;
    let stack;
    try {
      ErrorType.stackTraceLimit = 1;
      ErrorType.prepareStackTrace = undefined;
      captureStack(holder, method);
      stack = holder.stack;
    } catch {
      stack = undefined;
    } finally {
      ErrorType.stackTraceLimit = limit;
      ErrorType.prepareStackTrace = prepare;
    }
    if (typeof stack !== 'string') return ['', 0];
    const lineStart = stack.indexOf('\n    at ');
    if (lineStart < 0) return ['', 0];
    let frame = stack.slice(lineStart + 8);
    const lineEnd = frame.indexOf('\n');
    if (lineEnd >= 0) frame = frame.slice(0, lineEnd);
    if (frame.endsWith(')')) frame = frame.slice(frame.lastIndexOf('(') + 1, -1);
    const columnAt = frame.lastIndexOf(':');
    const lineAt = columnAt > 0 ? frame.lastIndexOf(':', columnAt - 1) : -1;
    if (lineAt < 0) return ['', 0];
    const url = frame.slice(0, lineAt);
    const line = +frame.slice(lineAt + 1, columnAt);
    return [url === '<anonymous>' ? '' : url, line > 0 ? line : 0];
  };

  const gathered = Object.assign(Object.create(null), {
    log: 'log',
    info: 'info',
    warn: 'warning',
    error: 'error',
    debug: 'debug',
  });
  for (const name of Object.keys(console)) {
    const original = console[name];
    if (typeof original !== 'function') continue;
    const type = gathered[name];
    const method = {
      [name](...args) {
        const text = type === undefined ? null : plainText(args);
        if (text === null) {
          flush();
          return apply(original, console, args);
        }
        const [url, line] = callSite(method);
        waiting.push([type, text, url, line]);
        if (waiting.length >= kMostWaiting ||
            (waiting.length === 1 && apply(now, clock, []) - lastSent >= kQuietMs)) {
          flush();
        } else if (!flushQueued) {
          flushQueued = true;
          queue(flush);
        }
      },
    }[name];
    console[name] = method;
  }
  // An uncaught error or rejection is reported after its listeners have run: what was logged
  // before it goes first.
  globalThis.addEventListener('error', flush, true);
  globalThis.addEventListener('unhandledrejection', flush, true);
})();
//# sourceURL=__qv_console_batch__
