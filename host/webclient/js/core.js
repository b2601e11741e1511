// Core: the page's only way to the core module. The routes (MainID, SubID)
// and the callback codes are written once, here; every other script calls a
// named wrapper and registers its reactions with Core.on. Xml: reading the
// replies and writing parameters. Owned by the shell; page thread only.
(function (global) {
  'use strict';

  // ---- XML ----------------------------------------------------------------

  var ESCAPES = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&apos;' };

  var NAMED_REFERENCES = { amp: '&', lt: '<', gt: '>', quot: '"', apos: "'" };

  // An attribute's value as a parser reads it from the text between its
  // quotes: white space characters written as such become spaces, then the
  // references are replaced.
  function attributeText(raw) {
    if (!/[&\t\r\n]/.test(raw)) return raw;
    return raw.replace(/\r\n?|[\n\t]/g, ' ').replace(/&(#x[0-9a-fA-F]+|#[0-9]+|amp|lt|gt|quot|apos);/g,
      function (reference, name) {
        if (name.charAt(0) !== '#') return NAMED_REFERENCES[name];
        var code = name.charAt(1) === 'x' ? parseInt(name.slice(2), 16) : parseInt(name.slice(1), 10);
        return code <= 0x10FFFF ? String.fromCodePoint(code) : reference;
      });
  }

  // The elements `tag` of the one shape the core writes a long list's
  // elements in, <tag a="…" b="…"/> with the attributes `names` in that order
  // and alone, read from the text in one pass: { items, rest }, items null
  // when an element of that tag has another shape, rest (when `withRest`) the
  // text without the items' elements.
  function scanParts(text, tag, names, withRest) {
    var pattern = new RegExp('<' + tag + ' ' + names.map(function (name) {
      return name + '="([^"<]*)"';
    }).join(' ') + '/>', 'g');
    var items = [];
    var rest = [];
    var last = 0;
    for (var match = pattern.exec(text); match; match = pattern.exec(text)) {
      var item = {};
      for (var i = 0; i < names.length; i++) item[names[i]] = attributeText(match[i + 1]);
      items.push(item);
      if (withRest) rest.push(text.slice(last, match.index));
      last = pattern.lastIndex;
    }
    if (withRest) rest.push(text.slice(last));
    var tags = text.match(new RegExp('<' + tag + '[\\s/>]', 'g'));
    return { items: (tags ? tags.length : 0) === items.length ? items : null, rest: rest.join('') };
  }

  // The elements `tag` of a document as objects of the attributes `names`.
  function itemsOf(doc, tag, names) {
    return Xml.all(doc, tag).map(function (element) { return Xml.attrs(element, names); });
  }

  var Xml = {
    // A document, or null when the text is empty or not well-formed.
    parse: function (text) {
      if (typeof text !== 'string' || !/\S/.test(text)) return null;
      var doc;
      try {
        doc = new DOMParser().parseFromString(text, 'text/xml');
      } catch (error) {
        return null;
      }
      if (!doc || !doc.documentElement || doc.getElementsByTagName('parsererror').length) return null;
      return doc;
    },

    // The elements `tag` of a reply read from its text without building its
    // document, for the long lists: each an object of the attributes `names`,
    // written by the core in that order and alone (<tag a="…" b="…"/>).
    // null when an element of that tag has any other shape; the caller then
    // reads the document.
    scan: function (text, tag, names) {
      return scanParts(text, tag, names, false).items;
    },

    // The elements `tag` of a reply's text as objects of the attributes
    // `names`: read from the text when they have the one shape the core
    // writes (scan), from the document otherwise; null when the text is not
    // well-formed.
    elements: function (text, tag, names) {
      var found = Xml.scan(text, tag, names);
      if (found) return found;
      var doc = Xml.parse(text);
      return doc ? itemsOf(doc, tag, names) : null;
    },

    // A long reply in two parts: { doc, items }, the elements `tag` as
    // objects of the attributes `names` (as elements gives them) and the
    // document of the rest. When every such element has the core's shape,
    // they are read from the text and only the rest, which is small, is
    // parsed. null when the text is not well-formed.
    split: function (text, tag, names) {
      var parts = scanParts(text, tag, names, true);
      var doc = Xml.parse(parts.items ? parts.rest : text);
      if (!doc) return null;
      return { doc: doc, items: parts.items || itemsOf(doc, tag, names) };
    },

    // An element's attributes `names` as an object, '' for those missing.
    attrs: function (element, names) {
      var values = {};
      for (var i = 0; i < names.length; i++) values[names[i]] = Xml.attr(element, names[i]);
      return values;
    },

    // An attribute's value, '' when the element or the attribute is missing.
    attr: function (element, name) {
      if (!element || !element.getAttribute) return '';
      var value = element.getAttribute(name);
      return value === null ? '' : value;
    },

    // An element's text, '' for no element.
    text: function (element) {
      return element ? String(element.textContent) : '';
    },

    // Text escaped for an attribute value (or element text) of a parameter.
    quote: function (text) {
      return String(text === undefined || text === null ? '' : text).replace(/[&<>"']/g, function (c) {
        return ESCAPES[c];
      });
    },

    // Every element of that name in the document or below an element, as an array.
    all: function (node, tag) {
      return node ? Array.prototype.slice.call(node.getElementsByTagName(tag)) : [];
    },

    // The first element of that name, or null.
    first: function (node, tag) {
      return node ? node.getElementsByTagName(tag)[0] || null : null;
    },

    // '<Name a="1" b="x"/>' with every value quoted, attributes in the
    // object's order; `inner` (markup) makes it '<Name …>inner</Name>'.
    element: function (name, attributes, inner) {
      var text = '<' + name;
      var keys = attributes ? Object.keys(attributes) : [];
      for (var i = 0; i < keys.length; i++) {
        text += ' ' + keys[i] + '="' + Xml.quote(attributes[keys[i]]) + '"';
      }
      return inner === undefined || inner === null ? text + '/>' : text + '>' + inner + '</' + name + '>';
    },

    // The reply's result flag: true only for OPRet "1".
    ok: function (doc) {
      return Xml.text(Xml.first(doc, 'OPRet')).trim() === '1';
    },

    // The reply's ErrString.
    errString: function (doc) {
      return Xml.text(Xml.first(doc, 'ErrString'));
    }
  };

  // ---- routes ---------------------------------------------------------------

  // name: [MainID, SubID, whether a reply comes back]. Closing, restarting and
  // the help page end or leave the call without an answer; an empty reply
  // there is no fault.
  var ROUTES = {
    testReply: [0, 0, true],
    generateTestData: [0, 1, true],
    getWareList: [1, 0, true],
    getWareTypeList: [1, 1, true],
    getWareCount: [1, 2, true],
    setWareOrder: [1, 3, true],
    setWareStock: [1, 4, true],
    queryWare: [1, 5, true],
    getOrderWareList: [1, 6, true],
    getWareTaste: [1, 7, true],
    setConfig: [2, 0, true],
    getConfig: [2, 1, true],
    getDevice: [2, 2, true],
    saveNetbarInfo: [2, 3, true],
    userLogin: [2, 4, true],
    verifyUserPw: [2, 5, true],
    netbarLogin: [2, 6, true],
    startKeepAlive: [2, 7, true],
    startBarcodeMonitor: [2, 8, true],
    queryNetbarInfo: [2, 9, true],
    printTestPage: [2, 10, true],
    getMaterial: [3, 0, true],
    setMaterialStock: [3, 1, true],
    finishMaterialWorkSection: [3, 2, true],
    printMaterialCheck: [3, 3, true],
    checkMaterialCount: [3, 4, true],
    querySales: [4, 0, true],
    disableSales: [4, 1, true],
    checkout: [4, 2, true],
    getWorkSection: [5, 0, true],
    finishWorkSection: [5, 1, true],
    printWareCheck: [5, 2, true],
    checkWareCount: [5, 3, true],
    queryUnsentWorkSections: [5, 4, true],
    closeHost: [7, 0, false],
    minimizeHost: [7, 1, true],
    maximizeHost: [7, 2, true],
    restoreHost: [7, 3, true],
    restartHost: [7, 4, false],
    openHelp: [8, 0, false]
  };

  // ---- callback codes ---------------------------------------------------------

  // The attributes the core writes on each ware of the open section ("cb-1-7"),
  // in its order: a big store's section lists 20,000 of them (see Xml.split).
  var SECTION_WARE_ATTRIBUTES = ['prop', 'name', 'price', 'beforecount', 'sales'];

  // name: [code, payload, list]: payload 'xml' a reply envelope, 'text' plain
  // text, 'none' nothing worth reading; list, for an envelope holding a long
  // list, its elements' tag and attributes (read with Xml.split; the reaction
  // then also gets the items).
  var CODES = {
    checkout: ['cb-1-1', 'xml'],
    userLogin: ['cb-1-2', 'xml'],
    netbarLogin: ['cb-1-3', 'xml'],
    finishWorkSection: ['cb-1-4', 'xml'],
    finishMaterialWorkSection: ['cb-1-5', 'xml'],
    querySales: ['cb-1-6', 'xml'],
    getWorkSection: ['cb-1-7', 'xml', ['Ware', SECTION_WARE_ATTRIBUTES]],
    setWareOrder: ['cb-1-8', 'xml'],
    getMaterial: ['cb-1-9', 'xml'],
    printWareCheck: ['cb-1-10', 'xml'],
    printMaterialCheck: ['cb-1-11', 'xml'],
    printTestPage: ['cb-1-12', 'xml'],
    scanned: ['cb-10', 'text'],
    online: ['cb-11', 'none'],
    syncStart: ['cb-4', 'none'],
    syncSystem: ['cb-3-1', 'none'],
    syncWorkSections: ['cb-3-2', 'none'],
    syncBarName: ['cb-3-3', 'none'],
    typesStart: ['cb-5-1', 'none'],
    typesChanged: ['cb-5-2', 'none'],
    typesDone: ['cb-5-3', 'none'],
    waresStart: ['cb-6-1', 'none'],
    waresChanged: ['cb-6-2', 'none'],
    waresDone: ['cb-6-3', 'none'],
    tastesChanged: ['cb-6-4', 'none'],
    wareStockChanged: ['cb-6-5', 'none'],
    materialStockChanged: ['cb-6-6', 'none'],
    materialsStart: ['cb-7-1', 'none'],
    materialsChanged: ['cb-7-2', 'none'],
    materialsDone: ['cb-7-3', 'none'],
    syncRefused: ['cb-9', 'text'],
    syncEnd: ['cb-8', 'none']
  };

  var codes = {};
  var payloadKinds = {};
  var payloadLists = {};
  Object.keys(CODES).forEach(function (name) {
    codes[name] = CODES[name][0];
    payloadKinds[CODES[name][0]] = CODES[name][1];
    if (CODES[name][2]) payloadLists[CODES[name][0]] = CODES[name][2];
  });

  var UNKNOWN = '未知异常';

  // The attributes the core writes on each ware of 1/6 (the display order
  // list), in its order: what Xml.elements reads that reply by.
  var ORDER_WARE_ATTRIBUTES = ['id', 'orderid', 'typename', 'name', 'price'];

  function unknownFault() {
    if (global.Page && typeof global.Page.tips === 'function') global.Page.tips('error', UNKNOWN);
  }

  function envelope(main, sub, paramXml) {
    var param = paramXml ? '<Param>' + paramXml + '</Param>' : '';
    return '<FUNCTION><Head><MainID>' + main + '</MainID><SubID>' + sub +
      '</SubID><RetID></RetID></Head>' + param + '</FUNCTION>';
  }

  function routeOf(main, sub) {
    var names = Object.keys(ROUTES);
    for (var i = 0; i < names.length; i++) {
      if (ROUTES[names[i]][0] === main && ROUTES[names[i]][1] === sub) return ROUTES[names[i]];
    }
    return null;
  }

  var handlers = {};

  var Core = {
    codes: codes,
    UNKNOWN: UNKNOWN,
    ORDER_WARE_ATTRIBUTES: ORDER_WARE_ATTRIBUTES,
    // Shows "未知异常", for a reply its reader found broken.
    fault: unknownFault,

    // Sends one envelope; the reply as a document. An empty or broken reply
    // shows "未知异常" and gives null, except for the functions that never
    // answer (close, restart, help), which give null quietly.
    call: function (main, sub, paramXml) {
      var text;
      try {
        text = global.RealTimeObj.CallFunction(envelope(main, sub, paramXml));
      } catch (error) {
        text = '';
      }
      var doc = Xml.parse(text);
      var route = routeOf(main, sub);
      if (!doc && (!route || route[2])) unknownFault();
      return doc;
    },

    // Sends one envelope by route name; the reply's text, for a caller that
    // reads a long reply without building its document. A reply that is
    // empty or not a whole envelope shows "未知异常" and gives ''.
    callText: function (name, paramXml) {
      var route = ROUTES[name];
      var text;
      try {
        text = String(global.RealTimeObj.CallFunction(envelope(route[0], route[1], paramXml)));
      } catch (error) {
        text = '';
      }
      if (!/^\s*<FUNCTION>[\s\S]*<\/FUNCTION>\s*$/.test(text)) {
        unknownFault();
        return '';
      }
      return text;
    },

    // The page's reaction to one callback code; a later one replaces it.
    on: function (code, fn) {
      handlers[code] = fn;
    },

    // Whether a reaction is registered for the code.
    handles: function (code) {
      return typeof handlers[code] === 'function';
    },

    // Registers MyJSCallBack with the core; false when the bridge is missing.
    register: function () {
      if (!global.RealTimeObj || typeof global.RealTimeObj.SetJSCallBack !== 'function') return false;
      global.RealTimeObj.SetJSCallBack(global.MyJSCallBack);
      return true;
    }
  };

  // One named wrapper per function: Core.getWareList(), Core.checkout(paramXml), …
  Object.keys(ROUTES).forEach(function (name) {
    var route = ROUTES[name];
    Core[name] = function (paramXml) {
      return Core.call(route[0], route[1], paramXml);
    };
  });

  // The core's entry into the page: (code, payload). Reply envelopes are
  // parsed first; one that is not XML is a fault of its own and reaches no
  // reaction. The reaction gets the document (or null) and the raw text, and
  // for a long list its items; a scanned code ("cb-10") gets its text.
  function MyJSCallBack(command, content) {
    var code = String(command);
    var fn = handlers[code];
    if (typeof fn !== 'function') return;
    var text = content === undefined || content === null ? '' : String(content);
    var kind = payloadKinds[code] || 'text';
    try {
      if (kind === 'xml') {
        var list = payloadLists[code];
        var read = list ? Xml.split(text, list[0], list[1]) : { doc: Xml.parse(text) };
        if (!read || !read.doc) {
          unknownFault();
          return;
        }
        fn(read.doc, text, read.items);
      } else if (kind === 'text') {
        fn(text);
      } else {
        fn(null, text);
      }
    } catch (error) {
      // The core's worker waits for this function: a broken reaction must
      // still return; the log keeps what went wrong.
      if (global.console) global.console.error('MyJSCallBack ' + code, error);
    }
  }

  global.Xml = Xml;
  global.Core = Core;
  global.MyJSCallBack = MyJSCallBack;
})(window);
