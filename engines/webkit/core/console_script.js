// Every console method is relayed with the text the Chromium engine gives for it (the text of
// the DevTools console's arguments), and that text is made without running the page's code: no
// toString, no getter, no Symbol.toStringTag of the page's own. The script keeps its own
// references to what it needs before the page runs, and tells objects apart by their place in
// the built-in prototype chains and by brand-checked built-in getters. (A Proxy's traps are the
// one way page code still runs: reading through a Proxy cannot avoid them.)
(function () {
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
  const toText = String;
  const charCode = String.prototype.charCodeAt;
  const fromCharCode = String.fromCharCode;
  const hasOwn = Object.prototype.hasOwnProperty;
  const apply = Reflect.apply;
  const isArray = Array.isArray;
  const protoOf = Object.getPrototypeOf;
  const ownDescriptor = Object.getOwnPropertyDescriptor;
  const objectIs = Object.is;
  const parseIntOf = parseInt;
  const parseFloatOf = parseFloat;
  const now = performance.now.bind(performance);
  const MapCtor = Map;
  const getter = (proto, name) => {
    try { return proto ? ownDescriptor(proto, name).get : undefined; } catch (e) { return undefined; }
  };
  const symbolText = Symbol.prototype.toString;
  const functionText = Function.prototype.toString;
  const dateText = Date.prototype.toString;
  const regexpSource = getter(RegExp.prototype, 'source');
  const regexpFlags = [['hasIndices', 'd'], ['global', 'g'], ['ignoreCase', 'i'],
                       ['multiline', 'm'], ['dotAll', 's'], ['unicode', 'u'], ['sticky', 'y']]
      .map(([name, letter]) => [getter(RegExp.prototype, name), letter])
      .filter(([read]) => read !== undefined);
  const typedArrayProto = protoOf(Uint8Array.prototype);
  const typedArrayTag = getter(typedArrayProto, Symbol.toStringTag);
  const typedArrayLength = getter(typedArrayProto, 'length');
  const mapSize = getter(Map.prototype, 'size');
  const setSize = getter(Set.prototype, 'size');
  const nodeProto = typeof Node === 'function' ? Node.prototype : undefined;
  const domExceptionProto =
      typeof DOMException === 'function' ? DOMException.prototype : undefined;
  const domExceptionName = getter(domExceptionProto, 'name');
  const domExceptionMessage = getter(domExceptionProto, 'message');
  const kinds = new MapCtor([
    [Error.prototype, 'error'], [RegExp.prototype, 'regexp'], [Date.prototype, 'date'],
    [Map.prototype, 'map'], [Set.prototype, 'set'], [WeakMap.prototype, 'weakmap'],
    [WeakSet.prototype, 'weakset'], [Promise.prototype, 'promise'],
    [ArrayBuffer.prototype, 'arraybuffer'], [DataView.prototype, 'dataview'],
    [typedArrayProto, 'typedarray'], [protoOf(function* () {}.prototype), 'generator'],
  ]);
  if (nodeProto) kinds.set(nodeProto, 'node');
  if (domExceptionName && domExceptionMessage) kinds.set(domExceptionProto, 'domexception');
  const kindNames = {map: 'Map', set: 'Set', weakmap: 'WeakMap', weakset: 'WeakSet',
                     promise: 'Promise', arraybuffer: 'ArrayBuffer', dataview: 'DataView',
                     generator: 'Generator', node: 'Node'};
  const kindsGet = Map.prototype.get;
  const kindsHas = Map.prototype.has;
  const call = (fn, self, ...args) => apply(fn, self, args);

  // A data property found on the object or its prototypes; a getter is never called.
  const dataProperty = (object, name) => {
    for (let o = object; o !== null; o = protoOf(o)) {
      const d = ownDescriptor(o, name);
      if (d) return call(hasOwn, d, 'value') ? d.value : undefined;
    }
    return undefined;
  };
  // What the object is, by the first built-in prototype in its chain, with the prototype found
  // before it that names it (a DOM node's interface).
  const kindOf = (object) => {
    let tag;
    for (let o = object; o !== null; o = protoOf(o)) {
      if (call(kindsHas, kinds, o)) return {kind: call(kindsGet, kinds, o), tag: tag};
      if (tag === undefined) {
        const d = ownDescriptor(o, Symbol.toStringTag);
        if (d && call(hasOwn, d, 'value') && typeof d.value === 'string') tag = d.value;
      }
    }
    return {kind: 'object', tag: undefined};
  };
  const primitiveText = (value) => {
    switch (typeof value) {
      case 'string': return value;
      case 'number': return objectIs(value, -0) ? '0' : toText(value);
      case 'bigint': return toText(value) + 'n';
      case 'symbol': return call(symbolText, value);
      case 'function': return call(functionText, value);
      default: return toText(value);  // boolean, undefined
    }
  };
  const errorText = (error) => {
    const name = dataProperty(error, 'name');
    const message = dataProperty(error, 'message');
    const head = typeof name === 'string' ? name : 'Error';
    return typeof message === 'string' && message !== '' ? head + ': ' + message : head;
  };
  // A DOMException's name and message live behind the interface's own getters.
  const domExceptionText = (exception) => {
    const name = call(domExceptionName, exception);
    const message = call(domExceptionMessage, exception);
    return message !== '' ? name + ': ' + message : name;
  };
  const regexpText = (regexp) => {
    let flags = '';
    for (let i = 0; i < regexpFlags.length; ++i) {
      if (call(regexpFlags[i][0], regexp)) flags += regexpFlags[i][1];
    }
    return '/' + call(regexpSource, regexp) + '/' + flags;
  };
  const arrayLength = (array) => {
    const d = ownDescriptor(array, 'length');
    return d && call(hasOwn, d, 'value') && typeof d.value === 'number' ? d.value : 0;
  };
  // The text of the kinds that read alike as an argument and as an array's element; undefined
  // for the others.
  const ownText = (kind, value) => {
    switch (kind) {
      case 'error': return errorText(value);
      case 'domexception': return domExceptionText(value);
      case 'regexp': return regexpText(value);
      case 'date': return call(dateText, value);
      case 'object': return '[object Object]';
      default: return undefined;
    }
  };
  // An array element as the console's preview of the array gives it.
  const elementText = (value) => {
    if (value === null || value === undefined) return '';
    if (typeof value === 'function') return '';
    if (typeof value !== 'object') return primitiveText(value);
    if (isArray(value)) return 'Array(' + arrayLength(value) + ')';
    const {kind, tag} = kindOf(value);
    const own = ownText(kind, value);
    if (own !== undefined) return own;
    switch (kind) {
      case 'map': return 'Map(' + call(mapSize, value) + ')';
      case 'set': return 'Set(' + call(setSize, value) + ')';
      case 'typedarray':
        return call(typedArrayTag, value) + '(' + call(typedArrayLength, value) + ')';
      default: return kind === 'node' && tag !== undefined ? tag : kindNames[kind];
    }
  };
  // More elements than this and the console shows the array's length only.
  const kPreviewElements = 100;
  const arrayText = (array) => {
    const length = arrayLength(array);
    if (length > kPreviewElements) return 'Array(' + length + ')';
    // The console lists the elements there are: a hole leaves no place of its own.
    let joined = '';
    let first = true;
    for (let i = 0; i < length; ++i) {
      const d = ownDescriptor(array, toText(i));
      if (!d) continue;
      if (!first) joined += ',';
      first = false;
      if (call(hasOwn, d, 'value')) joined += elementText(d.value);
    }
    return joined;
  };
  const valueText = (value) => {
    if (value === null) return 'null';
    if (typeof value !== 'object') return primitiveText(value);
    if (isArray(value)) return arrayText(value);
    const {kind, tag} = kindOf(value);
    const own = ownText(kind, value);
    if (own !== undefined) return own;
    if (kind === 'typedarray') return '[object ' + call(typedArrayTag, value) + ']';
    return '[object ' + (kind === 'node' && tag !== undefined ? tag : kindNames[kind]) + ']';
  };
  const text = (value) => {
    try { return valueText(value); } catch (e) { return '[object Object]'; }
  };
  // JSON text of a string, made here (JSON.stringify would call a toJSON the page defines). A
  // lone surrogate, which has no UTF-8 form, becomes U+FFFD.
  const hex = '0123456789abcdef';
  const quote = (value) => {
    let out = '"';
    for (let i = 0; i < value.length; ++i) {
      const c = call(charCode, value, i);
      if (c >= 0xD800 && c <= 0xDBFF && i + 1 < value.length) {
        const next = call(charCode, value, i + 1);
        if (next >= 0xDC00 && next <= 0xDFFF) {
          out += fromCharCode(c, next);
          ++i;
          continue;
        }
      }
      if (c >= 0xD800 && c <= 0xDFFF) {
        out += '\ufffd';
      } else if (c < 0x20 || c === 0x22 || c === 0x5C) {
        out += '\\u00' + hex[c >> 4] + hex[c & 15];
      } else {
        out += fromCharCode(c);
      }
    }
    return out + '"';
  };
  // The console's arguments from `from` on, as a JSON list's items (no array is written to: a
  // setter the page puts on Array.prototype would run).
  // What a format directive of the first argument makes of its argument: %d and %i an integer,
  // %f a number, read as parseInt and parseFloat read the argument's text (an object's by the
  // rules above: its own toString is never called); every other directive leaves it as it is.
  const directed = (directive, value) => {
    if (directive !== 'd' && directive !== 'i' && directive !== 'f') return text(value);
    if (typeof value === 'symbol') return 'NaN';
    if (directive === 'f' && typeof value === 'number') return primitiveText(value);
    const source = typeof value === 'object' || typeof value === 'function' ? text(value)
                                                                             : toText(value);
    return primitiveText(directive === 'f' ? parseFloatOf(source) : parseIntOf(source, 10));
  };
  const directivesOf = (format) => {
    let found = '';
    for (let i = 0; i + 1 < format.length; ++i) {
      if (format[i] !== '%') continue;
      const letter = format[++i];
      if (letter !== '%' && 'sdifoOc'.indexOf(letter) >= 0) found += letter;
    }
    return found;
  };
  const items = (values, from = 0) => {
    const directives = from < values.length && typeof values[from] === 'string'
                           ? directivesOf(values[from]) : '';
    let list = '';
    for (let i = from; i < values.length; ++i) {
      const directive = i > from ? directives[i - from - 1] : undefined;
      list += (i > from ? ',' : '') +
              quote(directive === undefined ? text(values[i]) : directed(directive, values[i]));
    }
    return list;
  };
  const here = () => { try { return toText(location.href); } catch (e) { return ''; } };
  const send = (level, list, source, line) => {
    try {
      post('{"level":' + quote(level) + ',"args":[' + list + '],"source":' + quote(source) +
           ',"line":' + toText(line) + '}');
    } catch (e) {}
  };
  const relay = (level, list) => send(level, list, here(), 0);
  // A label as the console takes it: "default" when none is given.
  const labelOf = (values) => values.length === 0 || values[0] === undefined ? 'default'
                                                                            : text(values[0]);
  const counts = new MapCtor();
  const timers = new MapCtor();
  const mapGet = Map.prototype.get;
  const mapSet = Map.prototype.set;
  const mapHas = Map.prototype.has;
  const mapDelete = Map.prototype.delete;

  // What each method relays, or nothing; `values` are the page's arguments.
  const plain = (level) => (values) => { if (values.length > 0) relay(level, items(values)); };
  const withDefault = (level, fallback) => (values) =>
      relay(level, values.length > 0 ? items(values) : quote(fallback));
  const elapsed = (label) => {
    const ms = now() - call(mapGet, timers, label);
    return label + ': ' + toText(ms) + ' ms';
  };
  const timed = (values, then) => {
    const label = labelOf(values);
    if (!call(mapHas, timers, label)) {
      relay('warn', quote("Timer '" + label + "' does not exist"));
      return;
    }
    then(label);
  };
  const methods = {
    log: plain('log'), info: plain('info'), warn: plain('warn'), error: plain('error'),
    debug: plain('debug'), dir: plain('log'), dirxml: plain('log'), table: plain('log'),
    trace: withDefault('log', 'console.trace'),
    group: withDefault('log', 'console.group'),
    groupCollapsed: withDefault('log', 'console.groupCollapsed'),
    groupEnd: withDefault('log', 'console.groupEnd'),
    clear: withDefault('log', 'console.clear'),
    assert: (values) => {
      if (values.length > 0 && values[0]) return;
      relay('assert', values.length > 1 ? items(values, 1) : quote('console.assert'));
    },
    count: (values) => {
      const label = labelOf(values);
      const n = (call(mapGet, counts, label) || 0) + 1;
      call(mapSet, counts, label, n);
      relay('log', quote(label + ': ' + n));
    },
    countReset: (values) => {
      const label = labelOf(values);
      if (call(mapHas, counts, label)) {
        call(mapSet, counts, label, 0);
      } else {
        relay('warn', quote("Count for '" + label + "' does not exist"));
      }
    },
    time: (values) => {
      const label = labelOf(values);
      if (call(mapHas, timers, label)) {
        relay('warn', quote("Timer '" + label + "' already exists"));
      } else {
        call(mapSet, timers, label, now());
      }
    },
    timeLog: (values) => timed(values, (label) => {
      const rest = items(values, 1);
      relay('log', quote(elapsed(label)) + (rest === '' ? '' : ',' + rest));
    }),
    timeEnd: (values) => timed(values, (label) => {
      relay('log', quote(elapsed(label)));
      call(mapDelete, timers, label);
    }),
  };
  // WebKit's own console methods are not called: they turn every argument to text with the
  // page's toString, and nobody reads their output here.
  for (const name of Object.keys(methods)) {
    const relayed = methods[name];
    console[name] = function (...values) {
      try { relayed(values); } catch (e) {}
    };
  }
  addEventListener('error', (event) => {
    const thrown = event.error !== undefined && event.error !== null ? text(event.error)
                                                                     : toText(event.message);
    send('error', quote('Uncaught ' + thrown), toText(event.filename || here()),
         event.lineno || 0);
  });
  addEventListener('unhandledrejection', (event) => {
    send('error', quote('Uncaught (in promise) ' + text(event.reason)), here(), 0);
  });
})();
