// Settings: the "设置" dialog. Lists the printers and serial ports of this
// machine, shows the print and scanner settings of the settings document,
// and saves them back into that same document. Beside every printer a test
// page (2/10) checks paper and printer with the printer chosen there, saved
// or not. Owned by the settings screen; page thread only. The ware ordering
// dialog lives in ordering.js.
var Settings = (function () {
  'use strict';

  var T = {
    title: '设置',
    devices: '本机设备',
    printers: '打印机',
    ports: 'COM口',
    noPrinter: '未检测到打印机',
    noPort: '未检测到COM口',
    defaultPrinter: '系统默认打印机',
    noChoice: '未选择',
    bindBar: '关联吧台',
    ordering: '普通商品排序',
    pos: 'POS机接口',
    posSerial: '串口',
    posOther: 'USB / PS2',
    port: '端口',
    receipt: '小票打印',
    label: '不干胶打印',
    stockTake: '盘点表打印',
    handover: '交班结果打印',
    enable: '启用',
    autoPrint: '结账后自动打印',
    labelEnable: '结账后打印不干胶',
    handoverEnable: '交班后打印',
    wareList: '打印商品清单',
    copies: '打印份数',
    printer: '打印机',
    paper: '纸张',
    receiptTitle: '小票标题',
    receiptTail: '小票尾注',
    fontSize: '字体大小',
    close: '关闭',
    save: '保存',
    saved: '设置成功！',
    failed: '设置失败！',
    testPage: '打印测试页',
    testPrinting: '正在打印测试页...',
    testFailed: '打印失败！'
  };

  var PAPER_THERMAL = ['58mm热敏纸', '80mm热敏纸'];
  var PAPER_ALL = ['A4纸', '58mm热敏纸', '80mm热敏纸'];
  var FONT_SIZES = ['7', '8', '9', '10', '11', '12', '14', '16'];
  var TEXT_MAX = 64;

  var ui = null;
  var doc = null;            // the settings document read when the dialog opened
  var devices = { printers: [], ports: [] };

  // The form each printer field tests with: the label printer prints a
  // label, every other printer a receipt.
  var TEST_KINDS = {
    receiptPrinter: 'receipt',
    labelPrinter: 'label',
    stockPrinter: 'receipt',
    handoverPrinter: 'receipt'
  };

  // ---- building ------------------------------------------------------------

  var make = Dom.make;
  var button = Dom.button;

  // One line of the form: its label and its control(s).
  function row(label, controls) {
    var line = make('div', 'set-row');
    line.appendChild(make('span', 'set-label', label));
    var box = make('div', 'set-controls');
    controls.forEach(function (control) { box.appendChild(control); });
    line.appendChild(box);
    return line;
  }

  function check(name, text) {
    var label = make('label', 'set-check');
    var box = document.createElement('input');
    box.type = 'checkbox';
    box.name = name;
    label.appendChild(box);
    label.appendChild(make('span', '', text));
    ui.fields[name] = box;
    return label;
  }

  function radio(group, value, text) {
    var label = make('label', 'set-check');
    var input = document.createElement('input');
    input.type = 'radio';
    input.name = group;
    input.value = value;
    label.appendChild(input);
    label.appendChild(make('span', '', text));
    return label;
  }

  function select(name, className) {
    var node = make('select', 'set-select ' + (className || ''));
    node.name = name;
    ui.fields[name] = node;
    return node;
  }

  function input(name, className, maxLength) {
    var node = document.createElement('input');
    node.type = 'text';
    node.name = name;
    node.className = 'set-input ' + (className || '');
    node.autocomplete = 'off';
    node.spellcheck = false;
    if (maxLength) node.maxLength = maxLength;
    ui.fields[name] = node;
    return node;
  }

  // A printer choice with its test page button, which stays disabled while
  // no printer is chosen (the empty choice is the system's default printer,
  // which the core does not test).
  function printer(name) {
    var box = make('div', 'set-printer');
    var choice = select(name, 'set-wide');
    var test = button('btn set-test', T.testPage);
    test.id = 'btnTestPage-' + name;
    test.disabled = true;
    ui.tests[name] = test;
    choice.addEventListener('change', function () { showTestButton(name); });
    test.addEventListener('click', function () { printTestPage(name); });
    box.appendChild(choice);
    box.appendChild(test);
    return box;
  }

  function section(title, rows) {
    var box = make('fieldset', 'set-section');
    box.appendChild(make('legend', 'set-legend', title));
    rows.forEach(function (line) { box.appendChild(line); });
    return box;
  }

  function options(node, values) {
    values.forEach(function (value) {
      var option = make('option', '', value);
      option.value = value;
      node.appendChild(option);
    });
    return node;
  }

  function buildDevices() {
    ui.printerList = make('ul', 'set-device-list');
    ui.portList = make('ul', 'set-device-list');
    return section(T.devices, [row(T.printers, [ui.printerList]), row(T.ports, [ui.portList])]);
  }

  function buildPos() {
    var serial = radio('posType', '0', T.posSerial);
    var other = radio('posType', '1', T.posOther);
    ui.posSerial = serial.firstChild;
    ui.posOther = other.firstChild;
    ui.posSerial.addEventListener('change', showPosPort);
    ui.posOther.addEventListener('change', showPosPort);
    return section(T.pos, [row('', [serial, other]), row(T.port, [select('posCom', 'set-wide')])]);
  }

  function buildReceipt() {
    var copies = input('receiptNumber', 'set-short', 2);
    copies.inputMode = 'numeric';
    copies.addEventListener('input', function () { copies.value = copies.value.replace(/\D/g, ''); });
    return section(T.receipt, [
      row('', [check('receiptEnable', T.enable), check('receiptAuto', T.autoPrint)]),
      row(T.copies, [copies]),
      row(T.printer, [printer('receiptPrinter')]),
      row(T.paper, [options(select('receiptPaper'), PAPER_THERMAL)]),
      row(T.receiptTitle, [input('receiptTitle', 'set-wide', TEXT_MAX)]),
      row(T.receiptTail, [input('receiptTail', 'set-wide', TEXT_MAX)]),
      row(T.fontSize, [select('receiptFont')])
    ]);
  }

  function buildLabel() {
    return section(T.label, [
      row('', [check('labelEnable', T.labelEnable)]),
      row(T.printer, [printer('labelPrinter')]),
      row(T.fontSize, [select('labelFont')])
    ]);
  }

  function buildStockTake() {
    return section(T.stockTake, [
      row(T.printer, [printer('stockPrinter')]),
      row(T.paper, [options(select('stockPaper'), PAPER_ALL)])
    ]);
  }

  function buildHandover() {
    return section(T.handover, [
      row('', [check('handoverEnable', T.handoverEnable), check('handoverList', T.wareList)]),
      row(T.printer, [printer('handoverPrinter')]),
      row(T.paper, [options(select('handoverPaper'), PAPER_ALL)]),
      row(T.fontSize, [select('handoverFont')])
    ]);
  }

  function build() {
    if (ui) return;
    ui = { fields: {}, tests: {} };
    var dialog = make('section', 'dialog dialog-settings');
    dialog.id = 'settingsDialog';
    dialog.setAttribute('aria-label', T.title);
    var head = make('div', 'dialog-head');
    head.appendChild(make('span', 'dialog-title', T.title));
    var tools = make('div', 'set-head-tools');
    ui.bindBar = button('btn', T.bindBar);
    ui.bindBar.id = 'btnSettingsBindBar';
    ui.ordering = button('btn', T.ordering);
    ui.ordering.id = 'btnSettingsOrdering';
    tools.appendChild(ui.bindBar);
    tools.appendChild(ui.ordering);
    head.appendChild(tools);
    dialog.appendChild(head);

    var body = make('div', 'dialog-body set-body');
    var left = make('div', 'set-column');
    var right = make('div', 'set-column');
    left.appendChild(buildDevices());
    left.appendChild(buildPos());
    left.appendChild(buildStockTake());
    left.appendChild(buildHandover());
    right.appendChild(buildReceipt());
    right.appendChild(buildLabel());
    body.appendChild(left);
    body.appendChild(right);
    dialog.appendChild(body);

    var foot = make('div', 'dialog-foot');
    ui.close = button('btn', T.close);
    ui.close.id = 'btnSettingsClose';
    ui.save = button('btn btn-primary', T.save);
    ui.save.id = 'btnSettingsSave';
    foot.appendChild(ui.close);
    foot.appendChild(ui.save);
    dialog.appendChild(foot);

    ui.dialog = dialog;
    document.getElementById('dialogMount').appendChild(dialog);
    ui.bindBar.addEventListener('click', function () {
      if (typeof Page.openBarBinding === 'function') Page.openBarBinding();
    });
    ui.ordering.addEventListener('click', function () {
      if (window.Ordering) Ordering.open();
    });
    ui.close.addEventListener('click', close);
    ui.save.addEventListener('click', save);
  }

  // ---- devices ----------------------------------------------------------------

  // 2/2 answers OPRet 0 when the machine has no printer; the ports are then
  // unknown as well, and both lists show their empty texts.
  function readDevices() {
    devices = { printers: [], ports: [] };
    var reply = Core.getDevice();
    if (!reply || !Xml.ok(reply)) return;
    var names = function (tag) {
      return Xml.all(reply, tag).map(function (item) { return Xml.attr(item, 'name'); }).filter(Boolean);
    };
    devices.printers = names('Printer');
    devices.ports = names('Com');
  }

  function fillList(list, names, emptyText) {
    list.textContent = '';
    if (!names.length) {
      list.appendChild(make('li', 'set-device-empty', emptyText));
      return;
    }
    names.forEach(function (name) { list.appendChild(make('li', 'set-device', name)); });
  }

  // A device choice: the devices found, plus the saved one when it is not
  // among them (a printer switched off keeps its setting).
  function fillChoice(node, names, saved, emptyLabel) {
    node.textContent = '';
    var values = [''].concat(names);
    if (saved && values.indexOf(saved) < 0) values.push(saved);
    values.forEach(function (value) {
      var option = make('option', '', value || emptyLabel);
      option.value = value;
      node.appendChild(option);
    });
    node.value = saved;
  }

  // ---- test pages ------------------------------------------------------------------

  function showTestButton(name) {
    ui.tests[name].disabled = !ui.fields[name].value;
  }

  // The result arrives with "cb-1-12" (page.js); a worker that did not start
  // answers at once.
  function printTestPage(name) {
    var chosen = ui.fields[name].value;
    if (!chosen) return;
    Page.tips('info', T.testPrinting);
    var reply = Core.printTestPage(Xml.element('PrintTestPage', { printer: chosen, kind: TEST_KINDS[name] }));
    if (reply && !Xml.ok(reply)) Page.tips('error', Xml.errString(reply) || T.testFailed);
  }

  // ---- reading and writing the document ------------------------------------------

  function part(name) {
    return Xml.first(doc, name);
  }

  function attr(name, key) {
    return Xml.attr(part(name), key);
  }

  function setAttr(name, key, value) {
    var element = part(name);
    if (element) element.setAttribute(key, String(value));
  }

  function flag(value) {
    return (parseInt(value, 10) || 0) !== 0;
  }

  function chooseValue(node, value, fallback) {
    var wanted = value || fallback;
    var known = Array.prototype.some.call(node.options, function (option) { return option.value === wanted; });
    if (!known && wanted) {
      var option = make('option', '', wanted);
      option.value = wanted;
      node.appendChild(option);
    }
    node.value = wanted;
  }

  function fillFont(node, value) {
    node.textContent = '';
    options(node, FONT_SIZES);
    chooseValue(node, value, '9');
  }

  function showPosPort() {
    ui.fields.posCom.disabled = !ui.posSerial.checked;
  }

  function showDocument() {
    var f = ui.fields;
    var posType = attr('Pos', 'type') === '1' ? '1' : '0';
    ui.posSerial.checked = posType === '0';
    ui.posOther.checked = posType === '1';
    fillChoice(f.posCom, devices.ports, attr('Pos', 'com'), T.noChoice);
    showPosPort();

    f.receiptEnable.checked = flag(attr('XiaoPiaoPrint', 'Enable'));
    f.receiptAuto.checked = flag(attr('XiaoPiaoPrint', 'AutoPrint'));
    f.receiptNumber.value = attr('XiaoPiaoPrint', 'Number') || '1';
    fillChoice(f.receiptPrinter, devices.printers, attr('XiaoPiaoPrint', 'Printer'), T.defaultPrinter);
    chooseValue(f.receiptPaper, attr('XiaoPiaoPrint', 'PrinterPaperType'), PAPER_THERMAL[0]);
    f.receiptTitle.value = attr('XiaoPiaoPrint', 'title');
    f.receiptTail.value = attr('XiaoPiaoPrint', 'tail');
    fillFont(f.receiptFont, attr('XiaoPiaoPrint', 'FontSize'));

    f.labelEnable.checked = flag(attr('BuGanJiaoPrint', 'Enable'));
    fillChoice(f.labelPrinter, devices.printers, attr('BuGanJiaoPrint', 'Printer'), T.defaultPrinter);
    fillFont(f.labelFont, attr('BuGanJiaoPrint', 'FontSize'));

    fillChoice(f.stockPrinter, devices.printers, attr('PanDianPrint', 'Printer'), T.defaultPrinter);
    chooseValue(f.stockPaper, attr('PanDianPrint', 'PrinterPaperType'), PAPER_THERMAL[0]);

    f.handoverEnable.checked = flag(attr('JiaoJieBanPrint', 'Enable'));
    f.handoverList.checked = flag(attr('JiaoJieBanPrint', 'PrintWareList'));
    fillChoice(f.handoverPrinter, devices.printers, attr('JiaoJieBanPrint', 'Printer'), T.defaultPrinter);
    chooseValue(f.handoverPaper, attr('JiaoJieBanPrint', 'PrinterPaperType'), PAPER_THERMAL[0]);
    fillFont(f.handoverFont, attr('JiaoJieBanPrint', 'FontSize'));
    Object.keys(TEST_KINDS).forEach(showTestButton);
  }

  function bit(box) {
    return box.checked ? '1' : '0';
  }

  // Only the attributes of this dialog change; everything else in the
  // document (the user, the café, the login history) goes back as it came.
  function writeDocument() {
    var f = ui.fields;
    setAttr('Pos', 'type', ui.posOther.checked ? '1' : '0');
    setAttr('Pos', 'com', f.posCom.value);
    setAttr('XiaoPiaoPrint', 'Enable', bit(f.receiptEnable));
    setAttr('XiaoPiaoPrint', 'AutoPrint', bit(f.receiptAuto));
    setAttr('XiaoPiaoPrint', 'Number', String(parseInt(f.receiptNumber.value, 10) || 1));
    setAttr('XiaoPiaoPrint', 'Printer', f.receiptPrinter.value);
    setAttr('XiaoPiaoPrint', 'PrinterPaperType', f.receiptPaper.value);
    setAttr('XiaoPiaoPrint', 'title', f.receiptTitle.value);
    setAttr('XiaoPiaoPrint', 'tail', f.receiptTail.value);
    setAttr('XiaoPiaoPrint', 'FontSize', f.receiptFont.value);
    setAttr('BuGanJiaoPrint', 'Enable', bit(f.labelEnable));
    setAttr('BuGanJiaoPrint', 'Printer', f.labelPrinter.value);
    setAttr('BuGanJiaoPrint', 'FontSize', f.labelFont.value);
    setAttr('PanDianPrint', 'Printer', f.stockPrinter.value);
    setAttr('PanDianPrint', 'PrinterPaperType', f.stockPaper.value);
    setAttr('JiaoJieBanPrint', 'Enable', bit(f.handoverEnable));
    setAttr('JiaoJieBanPrint', 'PrintWareList', bit(f.handoverList));
    setAttr('JiaoJieBanPrint', 'Printer', f.handoverPrinter.value);
    setAttr('JiaoJieBanPrint', 'PrinterPaperType', f.handoverPaper.value);
    setAttr('JiaoJieBanPrint', 'FontSize', f.handoverFont.value);
  }

  // ---- opening, saving ------------------------------------------------------------

  function open() {
    build();
    readDevices();
    var reply = Core.getConfig();
    if (!reply) return;
    if (!Xml.first(reply, 'Config')) {
      Page.tips('error', T.failed);
      return;
    }
    doc = reply;
    fillList(ui.printerList, devices.printers, T.noPrinter);
    fillList(ui.portList, devices.ports, T.noPort);
    showDocument();
    Page.openScreen = 'settings';
    Page.openDialog(ui.dialog);
    ui.dialog.querySelector('.set-body').scrollTop = 0;
  }

  function close() {
    if (!ui) return;
    Page.closeDialog(ui.dialog);
    if (window.Ordering) Ordering.close();
    if (Page.openScreen === 'settings') Page.openScreen = '';
  }

  function save() {
    if (!doc) return;
    writeDocument();
    var config = Xml.first(doc, 'Config');
    var reply = Core.setConfig(new XMLSerializer().serializeToString(config));
    if (!reply) return;
    if (!Xml.ok(reply)) {
      Page.tips('error', T.failed);
      return;
    }
    close();
    Page.reloadSettings();
    if (window.Payment) Payment.setReceiptTexts(attr('XiaoPiaoPrint', 'title'), attr('XiaoPiaoPrint', 'tail'));
    Page.tips('succ', T.saved);
  }

  Page.registerScreen('settings', open);

  return {
    open: open,
    close: close
  };
})();
