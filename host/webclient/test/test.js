// The developer test page: drives every function of the core by hand through
// RealTimeObj (JS 224) and lists what comes back. Replies, callbacks and
// every text from the core are shown as text, never as markup. It also
// records the key and mouse events it receives, for the window tests, and
// never prevents their default.
(function () {
  'use strict';

  // The routing table of the core, written once: MainID, SubID, label, an
  // example parameter (the demo server's accounts and catalogue).
  var FUNCTIONS = [
    [0, 0, 'test reply', ''],
    [0, 1, 'generate test data', ''],
    [1, 0, 'ware list', ''],
    [1, 1, 'ware types', ''],
    [1, 2, 'ware count by name', '<QueryWareCount name="可口可乐500ml"/>'],
    [1, 3, 'set display order → cb-1-8',
      '<SetWareOrder><Item wareid="1001" order="1"/><Item wareid="1003" order="2"/></SetWareOrder>'],
    [1, 4, 'set ware stock', '<SetWareCount id="1001" count="20"/>'],
    [1, 5, 'search wares', '<QueryWare byfirstchar="kk" bybarcode=""/>'],
    [1, 6, 'wares in display order', ''],
    [1, 7, 'taste list', ''],
    [2, 0, 'save settings (from 2/1)', ''],
    [2, 1, 'load settings', ''],
    [2, 2, 'printers and ports', ''],
    [2, 3, 'bind café and bar',
      '<SaveNetbarLogin id="10001" pw="666666" netbarname="星河网咖（演示店）" barname="一楼吧台" ' +
      'barid="101" cashier="张晓梅" currentworksection="早班"/>'],
    [2, 4, 'cashier login → cb-1-2', '<LoginUser id="cashier01" pw="123456" local="0"/>'],
    [2, 5, 'check lock password', '<CheckLockPW pw="123456"/>'],
    [2, 6, 'café login → cb-1-3', '<LoginNetbar id="10001" pw="666666"/>'],
    [2, 7, 'keep-alive, sync → cb-4…cb-8', ''],
    [2, 8, 'barcode monitor → cb-10', ''],
    [2, 9, 'load café identity', '<LoadNetbarLogin userid="cashier01"/>'],
    [2, 10, 'test page → cb-1-12', '<PrintTestPage printer="PDF" kind="receipt"/>'],
    [3, 0, 'material form → cb-1-9', ''],
    [3, 1, 'set material stock (always 0)', ''],
    [3, 2, 'material handover → cb-1-5',
      '<FinshMaterialWorkSection cashier="张晓梅"><Cup stock="500" sales="0" give="0" scrap="0" ' +
      'odd="500" remark=""/><Material><Item id="3001" count="49" sales="2" odd="47" scrap="0" ' +
      'give="0"/></Material></FinshMaterialWorkSection>'],
    [3, 3, 'material sheet → cb-1-11', ''],
    [3, 4, 'check material remainder',
      '<CheckMaterialCountFromUser materialid="3001" salescount="0" stock="49" oddfromuser="45"/>'],
    [4, 0, 'sales query → cb-1-6',
      '<QuerySales id="" starttime="" endtime="" warename="" waretype="" cashier=""/>'],
    [4, 1, 'cancel a sold unit', '<DisableSales id="1(1/2)"/>'],
    [4, 2, 'checkout → cb-1-1',
      '<Checkout SeatNo="A12" TotalPrice="6.00" Pay="10.00" Change="4.00" SubOrderCount="1">' +
      '<SubOrder wareid="1001" count="2" price="3.00"/>' +
      '<Taste><item wareid="1001" taste=""/></Taste></Checkout>'],
    [5, 0, 'handover form → cb-1-7', ''],
    [5, 1, 'cashier handover → cb-1-4',
      '<FinshWorkSection pre="200.00" sales="6.00" active="0" odd="206.00" upload="6.00" ' +
      'save="200.00" error="" remark="" nextsectiontype="中班"><Ware><Item id="可口可乐500ml" ' +
      'type="1" price="3.00" count="21" sales="2" odd="19"/></Ware></FinshWorkSection>'],
    [5, 2, 'ware count sheet → cb-1-10', ''],
    [5, 3, 'check ware remainder',
      '<CheckWareCountFromUser wareid="1001" salescount="2" stock="21" oddfromuser="19"/>'],
    [5, 4, 'handovers not yet sent', ''],
    [7, 0, 'close window', ''],
    [7, 1, 'minimise', ''],
    [7, 2, 'full screen', ''],
    [7, 3, 'restore', ''],
    [7, 4, 'restart host', ''],
    [8, 0, 'help page', '']
  ];

  var FAMILIES = {
    0: 'test', 1: 'wares', 2: 'settings and logins', 3: 'materials',
    4: 'sales', 5: 'work sections', 7: 'window', 8: 'help'
  };

  var MAX_EVENTS = 60;
  var MAX_CALLBACKS = 200;

  function $(id) { return document.getElementById(id); }

  function make(tag, className, text) {
    var element = document.createElement(tag);
    if (className) element.className = className;
    if (text !== undefined) element.textContent = text;
    return element;
  }

  function escapeText(text) {
    return String(text).replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;');
  }

  function pad(n, width) {
    var text = String(n);
    while (text.length < width) text = '0' + text;
    return text;
  }

  function clock() {
    var now = new Date();
    return pad(now.getHours(), 2) + ':' + pad(now.getMinutes(), 2) + ':' +
      pad(now.getSeconds(), 2) + '.' + pad(now.getMilliseconds(), 3);
  }

  // ---- XML as readable text -------------------------------------------

  var TOKEN = /<!--[\s\S]*?-->|<!\[CDATA\[[\s\S]*?\]\]>|<[^>]*>|[^<]+/g;

  function isClosing(token) { return token.charAt(1) === '/'; }
  function isOpening(token) {
    return token.charAt(0) === '<' && !isClosing(token) && !/^<[?!]/.test(token) && !/\/>$/.test(token);
  }

  // One element per line, two spaces per level; an element holding only
  // text stays on one line. The text itself is left exactly as it came.
  function prettyXml(text) {
    var tokens = String(text).match(TOKEN) || [];
    var lines = [];
    var depth = 0;
    for (var i = 0; i < tokens.length; i++) {
      var token = tokens[i];
      var indent = new Array(depth + 1).join('  ');
      if (token.charAt(0) !== '<') {
        if (token.trim()) lines.push(indent + token.trim());
      } else if (isClosing(token)) {
        depth = Math.max(depth - 1, 0);
        lines.push(new Array(depth + 1).join('  ') + token);
      } else if (isOpening(token) && tokens[i + 1] !== undefined && isClosing(tokens[i + 1])) {
        lines.push(indent + token + tokens[++i]);
      } else if (isOpening(token) && tokens[i + 1] !== undefined && tokens[i + 1].charAt(0) !== '<' &&
                 tokens[i + 2] !== undefined && isClosing(tokens[i + 2])) {
        lines.push(indent + token + tokens[i + 1] + tokens[i + 2]);
        i += 2;
      } else {
        lines.push(indent + token);
        if (isOpening(token)) depth++;
      }
    }
    return lines.join('\n');
  }

  function opRet(text) {
    var match = /<OPRet>([^<]*)<\/OPRet>/.exec(text);
    return match ? match[1] : null;
  }

  // ---- Calls -----------------------------------------------------------

  function envelope(mainId, subId, retId, param) {
    var head = '<Head><MainID>' + mainId + '</MainID><SubID>' + subId + '</SubID><RetID>' +
      escapeText(retId) + '</RetID></Head>';
    var body = param.trim() ? '<Param>' + param + '</Param>' : '';
    return '<FUNCTION>' + head + body + '</FUNCTION>';
  }

  function showReply(route, request, reply, milliseconds) {
    $('request').textContent = prettyXml(request);
    $('reply').textContent = reply ? prettyXml(reply) : '(empty reply)';
    $('reply').className = reply ? 'xml' : 'xml empty';
    var result = opRet(reply);
    $('reply-title').textContent = route + (result === null ? '' : ' · OPRet ' + result) + ' · ' +
      milliseconds.toFixed(1) + ' ms';
    // For the browser test: which call the panel shows, and its result.
    var panel = $('exchange');
    panel.setAttribute('data-route', route);
    panel.setAttribute('data-opret', result === null ? '' : result);
    panel.setAttribute('data-calls', String(Number(panel.getAttribute('data-calls') || 0) + 1));
  }

  // The settings document of 2/1 becomes the parameter of 2/0, to be edited there.
  function offerSettings(reply) {
    var start = reply.indexOf('<Config');
    var end = reply.lastIndexOf('</Config>');
    if (start < 0 || end < start) return;
    var box = document.querySelector('[data-param="2/0"]');
    box.value = reply.substring(start, end + '</Config>'.length);
  }

  function send(mainId, subId) {
    var route = mainId + '/' + subId;
    var param = document.querySelector('[data-param="' + route + '"]').value;
    var retId = document.querySelector('[data-retid="' + route + '"]').value;
    var request = envelope(mainId, subId, retId, param);
    var started = performance.now();
    var reply = RealTimeObj.CallFunction(request);
    showReply(route, request, reply, performance.now() - started);
    if (route === '2/1') offerSettings(reply);
    return reply;
  }

  // ---- Function list ---------------------------------------------------

  function functionRow(entry) {
    var route = entry[0] + '/' + entry[1];
    var row = make('div', 'function');
    var button = make('button', 'send');
    button.type = 'button';
    button.setAttribute('data-fn', route);
    button.title = route + ' ' + entry[2];
    button.appendChild(make('span', 'route', route));
    button.appendChild(make('span', 'label', entry[2]));
    button.addEventListener('click', function () { send(entry[0], entry[1]); });
    var param = make('textarea', 'param');
    param.setAttribute('data-param', route);
    param.setAttribute('aria-label', route + ' Param');
    param.rows = 1;
    param.spellcheck = false;
    param.placeholder = 'no Param';
    param.value = entry[3];
    var retId = make('input', 'retid');
    retId.setAttribute('data-retid', route);
    retId.setAttribute('aria-label', route + ' RetID');
    retId.placeholder = 'RetID';
    retId.spellcheck = false;
    row.appendChild(button);
    row.appendChild(param);
    row.appendChild(retId);
    return row;
  }

  function buildFunctionList() {
    var list = $('function-list');
    var family = null;
    FUNCTIONS.forEach(function (entry) {
      if (entry[0] !== family) {
        family = entry[0];
        list.appendChild(make('h3', 'family', family + ' · ' + FAMILIES[family]));
      }
      list.appendChild(functionRow(entry));
    });
  }

  // ---- Callbacks -------------------------------------------------------

  var callbackCount = 0;

  function keepAtMost(list, limit) {
    while (list.children.length > limit) list.removeChild(list.lastChild);
  }

  function onCallback(code, payload) {
    callbackCount++;
    var item = make('li', 'callback');
    item.setAttribute('data-code', code);
    var head = make('div', 'callback-head');
    head.appendChild(make('span', 'time', clock()));
    head.appendChild(make('span', 'code', code));
    var result = opRet(payload);
    if (result !== null) {
      var badge = make('span', result === '1' ? 'opret ok' : 'opret failed', 'OPRet ' + result);
      item.setAttribute('data-opret', result);
      head.appendChild(badge);
    }
    item.appendChild(head);
    if (payload) item.appendChild(make('pre', 'xml', prettyXml(payload)));
    var list = $('callbacks');
    list.insertBefore(item, list.firstChild);
    keepAtMost(list, MAX_CALLBACKS);
    $('callback-count').textContent = String(callbackCount);
  }

  // ---- Input events, for the window tests ---------------------------------

  function recordEvent(text) {
    console.log('TEST-EVENT ' + text);
    var list = $('events');
    if (!list) return;
    var item = make('li', 'event');
    item.appendChild(make('span', 'time', clock()));
    item.appendChild(make('span', 'text', text));
    list.insertBefore(item, list.firstChild);
    keepAtMost(list, MAX_EVENTS);
  }

  function watchInput() {
    // Capturing, so nothing on the page can hide an event from the record.
    document.addEventListener('keydown', function (event) {
      recordEvent('keydown ' + event.key);
    }, true);
    document.addEventListener('mousedown', function (event) {
      recordEvent('mousedown ' + event.button + ' ' + event.clientX + ' ' + event.clientY);
    }, true);
    document.addEventListener('contextmenu', function () { recordEvent('contextmenu'); }, true);
    document.addEventListener('dblclick', function () { recordEvent('dblclick'); }, true);
    window.addEventListener('load', function () { recordEvent('load'); });
  }

  // ---- Start -----------------------------------------------------------

  function windowButtons() {
    $('close').addEventListener('click', function () {
      RealTimeObj.CallFunction(envelope(7, 0, '', ''));
    });
    $('minimise').addEventListener('click', function () {
      RealTimeObj.CallFunction(envelope(7, 1, '', ''));
    });
    $('clear-callbacks').addEventListener('click', function () {
      $('callbacks').textContent = '';
    });
  }

  function start() {
    buildFunctionList();
    windowButtons();
    RealTimeObj.SetJSCallBack(onCallback);
    $('status').textContent = 'loaded ' + clock().substring(0, 8);
  }

  // Deferred scripts run before "load", so the record of it is never missed.
  watchInput();
  if (document.readyState === 'loading') {
    document.addEventListener('DOMContentLoaded', start);
  } else {
    start();
  }
})();
