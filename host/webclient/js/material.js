// Material: the material handover screen ("物料交班"). Loads the materials
// (3/0, "cb-1-9"), lets the cashier enter what was given away, scrapped and
// is left (each row checked with 3/4) and hands the material section over
// (3/2, "cb-1-5"). Owned by the handover screens; the page's one thread.
var Material = (function (global) {
  'use strict';

  var SCREEN = 'materialHandover';
  var REMARK_MAX = 200;
  var FIELDS = ['give', 'scrap', 'odd'];

  var T = {
    title: '物料交班',
    loading: '正在加载数据...',
    printing: '正在打印...',
    confirm: '确定交接班操作吗？',
    submitting: '正在提交交接班...',
    remarkTooLong: '输入框字符数不能超过200！'
  };

  var ui = null;
  var rows = [];      // { id, name, unit, stock, used, give, scrap, odd, line, cells, accepted }
  var cup = null;     // the hidden cup line: { stock, used, give, scrap }
  var editing = null; // the row whose fields are open
  var submitting = false;
  var open = false;

  // ---- building ---------------------------------------------------------------

  var make = Dom.make;
  var button = Dom.button;

  function digitsInput(className, id) {
    var input = make('input', className);
    input.type = 'text';
    input.autocomplete = 'off';
    input.spellcheck = false;
    input.setAttribute('inputmode', 'numeric');
    if (id) input.id = id;
    return input;
  }

  function headerField(label, id) {
    var box = make('span', 'ho-head-field');
    box.appendChild(make('span', 'ho-label', label));
    var value = make('span', 'ho-value');
    value.id = id;
    box.appendChild(value);
    return { box: box, value: value };
  }

  function buildInfo() {
    var info = make('div', 'ho-info');
    ui.bar = headerField('吧台：', 'mtBar');
    ui.type = headerField('班次：', 'mtType');
    info.appendChild(ui.bar.box);
    info.appendChild(ui.type.box);
    var person = make('label', 'ho-head-field');
    person.appendChild(make('span', 'ho-label', '经办人：'));
    ui.person = make('select', 'ho-select');
    ui.person.id = 'mtPerson';
    person.appendChild(ui.person);
    info.appendChild(person);
    return info;
  }

  function buildTable() {
    var table = make('table', 'ho-table mt-table');
    table.id = 'mtTable';
    var head = make('thead');
    var line = make('tr');
    [['物料名称', 'col-name'], ['单位', ''], ['原数量', 'col-num'], ['本班消耗', 'col-num'],
      ['赠送数量', 'col-num'], ['报废数量', 'col-num'], ['剩余数量', 'col-num']].forEach(function (column) {
      line.appendChild(make('th', column[1], column[0]));
    });
    head.appendChild(line);
    table.appendChild(head);
    table.appendChild(make('tbody'));
    ui.table = table;
    var scroller = make('div', 'ho-scroll mt-scroll');
    scroller.appendChild(table);
    return scroller;
  }

  // The cup line is kept but not shown: its figures go with the handover.
  function buildCup() {
    var box = make('div', 'mt-cup');
    ui.cupStock = make('span', '');
    ui.cupStock.id = 'mtCupStock';
    ui.cupUsed = digitsInput('mt-edit', 'mtCupUsed');
    ui.cupGive = digitsInput('mt-edit', 'mtCupGive');
    ui.cupScrap = digitsInput('mt-edit', 'mtCupScrap');
    ui.cupOdd = make('span', '');
    ui.cupOdd.id = 'mtCupOdd';
    [ui.cupStock, ui.cupUsed, ui.cupGive, ui.cupScrap, ui.cupOdd].forEach(function (item) { box.appendChild(item); });
    return box;
  }

  function buildFoot() {
    var foot = make('div', 'dialog-foot');
    var remark = make('label', 'mt-foot-remark');
    remark.appendChild(make('span', 'ho-label', '备注'));
    ui.remark = make('textarea', 'ho-textarea');
    ui.remark.id = 'mtRemark';
    ui.remark.rows = 1;
    remark.appendChild(ui.remark);
    foot.appendChild(remark);
    ui.print = button('btn', '打印物料盘点表', 'mtPrint');
    ui.cancel = button('btn', '关闭', 'mtCancel');
    ui.submit = button('btn btn-primary', '交班', 'mtSubmit');
    foot.appendChild(ui.print);
    foot.appendChild(ui.cancel);
    foot.appendChild(ui.submit);
    return foot;
  }

  function build() {
    if (ui) return ui;
    ui = {};
    var dialog = make('section', 'dialog dialog-material');
    dialog.id = 'materialDialog';
    dialog.setAttribute('aria-label', T.title);
    var head = make('div', 'dialog-head');
    head.appendChild(make('span', 'dialog-title', T.title));
    ui.close = button('dialog-x', '\u2715', 'mtClose');
    ui.close.title = '关闭';
    head.appendChild(ui.close);
    dialog.appendChild(head);
    var body = make('div', 'dialog-body ho-body');
    body.appendChild(buildInfo());
    body.appendChild(buildTable());
    body.appendChild(buildCup());
    dialog.appendChild(body);
    dialog.appendChild(buildFoot());
    document.getElementById('dialogMount').appendChild(dialog);
    ui.dialog = dialog;
    bind();
    return ui;
  }

  // ---- rows ---------------------------------------------------------------------

  function cell(line, text, className) {
    var element = make('td', className, text === undefined ? '' : String(text));
    line.appendChild(element);
    return element;
  }

  function rowLine(row, index) {
    var line = make('tr');
    line.setAttribute('data-row', String(index));
    line.setAttribute('data-material', row.id);
    cell(line, row.name, 'col-name');
    cell(line, row.unit, '');
    cell(line, row.stock, 'col-num');
    row.cells = { used: cell(line, row.used, 'col-num mt-used') };
    FIELDS.forEach(function (field) { row.cells[field] = cell(line, row[field], 'col-num mt-' + field); });
    row.line = line;
    return line;
  }

  function showRow(row) {
    row.cells.used.textContent = String(row.used);
    FIELDS.forEach(function (field) { row.cells[field].textContent = String(row[field]); });
    row.line.classList.toggle('is-accepted', row.accepted);
    row.line.classList.remove('is-editing');
  }

  function fillRows() {
    var body = ui.table.tBodies[0];
    body.textContent = '';
    rows.forEach(function (row, index) { body.appendChild(rowLine(row, index)); });
  }

  function readRows(doc) {
    return Xml.all(doc, 'Item').map(function (item) {
      var stock = parseInt(Xml.attr(item, 'stock'), 10) || 0;
      return {
        id: Xml.attr(item, 'id'), name: Xml.attr(item, 'name'), unit: Xml.attr(item, 'unit_name'),
        stock: stock, used: 0, give: 0, scrap: 0, odd: stock, accepted: false
      };
    });
  }

  // ---- editing a row (3/4) -----------------------------------------------------------

  function startEditing(row) {
    if (editing === row || submitting) return;
    if (editing && !confirmRow(editing)) return;
    editing = row;
    row.line.classList.add('is-editing');
    FIELDS.forEach(function (field) {
      var input = digitsInput('mt-edit');
      input.setAttribute('data-field', field);
      input.value = String(row[field]);
      row.cells[field].textContent = '';
      row.cells[field].appendChild(input);
    });
    row.cells.odd.firstChild.focus();
    row.cells.odd.firstChild.select();
  }

  function typed(row, field) {
    var input = row.cells[field].firstChild;
    var value = input && input.value !== undefined ? input.value : String(row[field]);
    return value === '' ? 0 : parseInt(value, 10);
  }

  // Checks the open row; true when it is closed again (accepted, or
  // refused with its old values back).
  function confirmRow(row) {
    if (editing !== row) return true;
    var values = { give: typed(row, 'give'), scrap: typed(row, 'scrap'), odd: typed(row, 'odd') };
    editing = null;
    var param = Xml.element('CheckMaterialCountFromUser', {
      materialid: row.id, salescount: String(row.used), stock: String(row.stock), oddfromuser: String(values.odd)
    });
    var reply = Core.checkMaterialCount(param);
    if (reply && Xml.ok(reply)) {
      row.give = values.give;
      row.scrap = values.scrap;
      row.odd = values.odd;
      row.used = row.stock - values.odd;
      row.accepted = true;
      showRow(row);
      return true;
    }
    showRow(row);
    if (reply) global.Page.tips('error2.0', Xml.attr(Xml.first(reply, 'CheckMaterialCountFromUser'), 'error'));
    return true;
  }

  function onTableClick(event) {
    var line = event.target.closest('tr[data-row]');
    if (!line) return;
    startEditing(rows[Number(line.getAttribute('data-row'))]);
  }

  function onTableInput(event) {
    var input = event.target;
    if (!input.classList.contains('mt-edit')) return;
    var digits = input.value.replace(/\D+/g, '').slice(0, 9);
    if (digits !== input.value) input.value = digits;
  }

  function onTableKey(event) {
    if (event.key !== 'Enter' || !editing || !event.target.classList.contains('mt-edit')) return;
    event.preventDefault();
    event.stopPropagation();
    confirmRow(editing);
  }

  // Leaving the row's fields (not moving between them) confirms it.
  function onTableFocusOut(event) {
    if (!editing) return;
    var row = editing;
    if (event.relatedTarget && row.line.contains(event.relatedTarget)) return;
    confirmRow(row);
  }

  // ---- the cup line ---------------------------------------------------------------------

  function cupNumber(input) {
    return parseInt(input.value, 10) || 0;
  }

  function cupFigures() {
    var used = cupNumber(ui.cupUsed);
    var give = cupNumber(ui.cupGive);
    var scrap = cupNumber(ui.cupScrap);
    return { stock: cup.stock, sales: used, give: give, scrap: scrap, odd: cup.stock - (used + give + scrap) };
  }

  function showCup() {
    ui.cupStock.textContent = String(cup.stock);
    ui.cupOdd.textContent = String(cupFigures().odd);
  }

  // ---- loading ---------------------------------------------------------------------------

  function reset() {
    rows = [];
    editing = null;
    submitting = false;
    cup = { stock: 0 };
    ui.bar.value.textContent = '';
    ui.type.value.textContent = '';
    [ui.cupUsed, ui.cupGive, ui.cupScrap].forEach(function (input) { input.value = ''; });
    ui.remark.value = '';
    ui.person.textContent = '';
    var cashier = global.Page.session.cashier || '';
    var option = make('option', '', cashier);
    option.value = cashier;
    ui.person.appendChild(option);
    fillRows();
    showCup();
    enable(false);
  }

  function enable(loaded) {
    ui.print.disabled = !loaded;
    ui.submit.disabled = !loaded || submitting;
  }

  function onLoaded(doc) {
    if (!open) return;
    global.Page.closeTips();
    var element = Xml.first(doc, 'Materials');
    if (!element) return;
    ui.bar.value.textContent = Xml.attr(element, 'bar');
    ui.type.value.textContent = Xml.attr(element, 'type');
    cup = { stock: parseInt(Xml.attr(element, 'cupstock'), 10) || 0 };
    rows = readRows(element);
    fillRows();
    showCup();
    enable(true);
  }

  function openScreen() {
    build();
    open = true;
    global.Page.openScreen = SCREEN;
    reset();
    global.Page.openDialog(ui.dialog);
    global.Page.tips('info', T.loading);
    Core.getMaterial();
  }

  function close() {
    if (submitting) return;
    open = false;
    editing = null;
    global.Page.closeDialog(ui.dialog);
    if (global.Page.openScreen === SCREEN) global.Page.openScreen = '';
  }

  // ---- printing and handing over ------------------------------------------------------------

  function pressPrint() {
    global.Page.tips('info', T.printing);
    var reply = Core.printMaterialCheck();
    if (reply && !Xml.ok(reply)) global.Page.tips('error', '打印失败！');
  }

  // "cb-1-11".
  function onPrinted(doc) {
    global.Page.printResult(doc);
  }

  function pressSubmit() {
    if (submitting) return;
    if (editing) confirmRow(editing);
    if (ui.remark.value.length > REMARK_MAX) {
      global.Page.tips('error', T.remarkTooLong);
      return;
    }
    global.Page.confirm(T.confirm, submit, '交班', '关闭');
  }

  function handoverParam() {
    var figures = cupFigures();
    var cupElement = Xml.element('Cup', {
      stock: String(figures.stock), sales: String(figures.sales), give: String(figures.give),
      scrap: String(figures.scrap), odd: String(figures.odd), remark: ui.remark.value
    });
    var items = rows.map(function (row) {
      return Xml.element('Item', {
        id: row.id, count: String(row.stock), sales: String(row.used), give: String(row.give),
        scrap: String(row.scrap), odd: String(row.odd)
      });
    }).join('');
    return Xml.element('FinshMaterialWorkSection', { cashier: ui.person.value },
      cupElement + Xml.element('Material', null, items));
  }

  function submit() {
    if (submitting) return;
    submitting = true;
    enable(true);
    global.Page.tips('info', T.submitting);
    var reply = Core.finishMaterialWorkSection(handoverParam());
    if (reply && Xml.ok(reply)) return;
    submitting = false;
    enable(true);
    if (reply) global.Page.tips('error', Core.UNKNOWN);
  }

  function onFinished(doc) {
    var message = Xml.errString(doc);
    global.Page.closeTips();
    global.Page.refreshUnsent();
    submitting = false;
    if (Xml.ok(doc)) {
      close();
      global.Page.tips('succ', message);
      return;
    }
    if (ui) enable(true);
    global.Page.tips('error2.0', message);
  }

  function onRemarkInput() {
    if (ui.remark.value.length <= REMARK_MAX) return;
    ui.remark.value = ui.remark.value.slice(0, REMARK_MAX);
    global.Page.tips('error', T.remarkTooLong);
  }

  // ---- binding --------------------------------------------------------------------------------

  function bind() {
    ui.close.addEventListener('click', close);
    ui.cancel.addEventListener('click', close);
    ui.print.addEventListener('click', pressPrint);
    ui.submit.addEventListener('click', pressSubmit);
    ui.table.addEventListener('click', onTableClick);
    ui.table.addEventListener('input', onTableInput);
    ui.table.addEventListener('keydown', onTableKey);
    ui.table.addEventListener('focusout', onTableFocusOut);
    [ui.cupUsed, ui.cupGive, ui.cupScrap].forEach(function (input) {
      input.addEventListener('input', function () {
        input.value = input.value.replace(/\D+/g, '');
        showCup();
      });
    });
    ui.remark.addEventListener('input', onRemarkInput);
  }

  Core.on(Core.codes.getMaterial, onLoaded);
  Core.on(Core.codes.finishMaterialWorkSection, onFinished);
  Core.on(Core.codes.printMaterialCheck, onPrinted);
  if (global.Page) global.Page.registerScreen(SCREEN, openScreen);

  // A sync renamed the bar ("cb-3-3"): an open screen shows the new name.
  function showBar(name) {
    if (open) ui.bar.value.textContent = name;
  }

  return { open: openScreen, close: close, showBar: showBar };
})(window);
