// Handover: the cashier handover screen ("收银交班"). Loads the open section's
// figures (5/0, "cb-1-7"), lets the cashier count the remainders (each one
// checked with 5/3), works out the cash figures in integer cents and hands
// the section over (5/1, "cb-1-4"), after which the host restarts into the
// next shift. Owned by the handover screens; the page's one thread.
var Handover = (function (global) {
  'use strict';

  var SCREEN = 'cashierHandover';
  var REMARK_MAX = 200;
  var AMOUNT = /^\d{0,8}(\.\d{0,2})?$/;
  var DEFAULT_SECTIONS = ['早班', '中班', '晚班'];
  var PRINT_FAILED_RESTART = '交班成功。但打印功能异常，打印失败';

  var T = {
    title: '收银交班',
    loading: '正在加载数据...',
    printing: '正在打印...',
    normalMode: '（普通交班模式）',
    quickMode: '（快速交班模式）',
    needActive: '请填写活动赠送金额，没有请填0',
    needUpload: '请填写上交款金额，没有请填0',
    confirm: '确定交接班操作吗？',
    submitting: '正在提交交接班....',
    remarkTooLong: '输入框字符数不能超过200！',
    short: '少了',
    over: '多了',
    even: '无错'
  };

  // [heading, cell class, class of its "合计" cell that showFigures fills] per
  // column; the width classes line the blocks of rows, the heading and the
  // total line up (handover.css).
  var NORMAL_COLUMNS = [['商品名称', 'col-name'], ['单价', 'col-num col-price money'],
    ['原数量', 'col-num col-count'], ['本班销售', 'col-num col-sales', 'ho-total-count'],
    ['剩余数量', 'col-num col-odd'], ['销售金额', 'col-num col-amount money', 'ho-total-amount']];
  var MADE_COLUMNS = [['商品名称', 'col-name'], ['单价', 'col-num col-price money'],
    ['本班销售', 'col-num col-sales', 'ho-total-count'],
    ['销售金额', 'col-num col-amount money', 'ho-total-amount']];

  var ui = null;
  var section = null;     // the WorkSection's attributes as read
  var rows = [];          // { made, name, price, priceCents, before, sales }
  var submitting = false;
  var open = false;
  var stopBlocks = [];    // end the making of rows of both lists

  // ---- building ------------------------------------------------------------

  var make = Dom.make;
  var button = Dom.button;

  function textInput(id, className, mode) {
    var input = make('input', className);
    input.type = 'text';
    input.id = id;
    input.autocomplete = 'off';
    input.spellcheck = false;
    if (mode) input.setAttribute('inputmode', mode);
    return input;
  }

  // "label value" pair in the header line.
  function headerField(label, id) {
    var box = make('span', 'ho-head-field');
    box.appendChild(make('span', 'ho-label', label));
    var value = make('span', 'ho-value');
    value.id = id;
    box.appendChild(value);
    return { box: box, value: value };
  }

  // A one-line table of the list: its heading (`partTag` 'thead') or its
  // "合计" line ('tbody').
  function table(className, partTag, line) {
    var element = make('table', 'ho-table ' + className);
    var part = make(partTag);
    part.appendChild(line);
    element.appendChild(part);
    return element;
  }

  // A list of wares: the column headings, the rows in blocks (fillTables)
  // and the "合计" line, the sales count and amount over both tabs.
  function wareList(id, columns) {
    var list = make('div', 'ho-list');
    list.id = id;
    var heading = make('tr');
    columns.forEach(function (column) { heading.appendChild(make('th', column[1], column[0])); });
    list.appendChild(table('ho-heading', 'thead', heading));
    var blocks = make('div', 'ho-blocks');
    list.appendChild(blocks);
    var total = make('tr', 'ho-total');
    columns.forEach(function (column, i) {
      var className = column[2] ? column[1] + ' ' + column[2] : column[1];
      total.appendChild(make('td', className, i === 0 ? '合计' : ''));
    });
    list.appendChild(table('ho-foot', 'tbody', total));
    return { list: list, blocks: blocks };
  }

  function buildHeader() {
    var head = make('div', 'dialog-head');
    head.appendChild(make('span', 'dialog-title', T.title));
    ui.mode = make('span', 'ho-mode');
    ui.mode.id = 'hoMode';
    head.appendChild(ui.mode);
    ui.close = button('dialog-x', '\u2715', 'hoClose');
    ui.close.title = '关闭';
    head.appendChild(ui.close);
    return head;
  }

  function buildInfo() {
    var info = make('div', 'ho-info');
    ui.bar = headerField('吧台：', 'hoBar');
    ui.type = headerField('班次：', 'hoType');
    ui.cashier = headerField('收银员：', 'hoCashier');
    ui.begin = headerField('本班开始时间：', 'hoBegin');
    [ui.bar, ui.type, ui.cashier, ui.begin].forEach(function (field) { info.appendChild(field.box); });
    var next = make('label', 'ho-head-field');
    next.appendChild(make('span', 'ho-label', '下一班次：'));
    ui.next = make('select', 'ho-select');
    ui.next.id = 'hoNext';
    next.appendChild(ui.next);
    info.appendChild(next);
    return info;
  }

  function buildTabs() {
    var box = make('div', 'ho-wares');
    var tabs = make('div', 'ho-tabs');
    ui.tabNormal = button('ho-tab is-active', '普通商品', 'hoTabNormal');
    ui.tabMade = button('ho-tab', '现做商品', 'hoTabMade');
    tabs.appendChild(ui.tabNormal);
    tabs.appendChild(ui.tabMade);
    box.appendChild(tabs);
    var normal = wareList('hoNormal', NORMAL_COLUMNS);
    var made = wareList('hoMade', MADE_COLUMNS);
    ui.normal = normal.list;
    ui.normalBlocks = normal.blocks;
    ui.made = made.list;
    ui.madeBlocks = made.blocks;
    ui.made.classList.add('is-hidden');
    ui.scroller = make('div', 'ho-scroll');
    ui.scroller.appendChild(ui.normal);
    ui.scroller.appendChild(ui.made);
    box.appendChild(ui.scroller);
    return box;
  }

  function figure(label, id, input) {
    var line = make('label', 'ho-figure');
    line.appendChild(make('span', 'ho-label', label));
    var value = input ? textInput(id, 'ho-input money', 'decimal') : make('span', 'ho-value money');
    value.id = id;
    line.appendChild(value);
    return { line: line, value: value };
  }

  function buildSummary() {
    var box = make('div', 'ho-summary');
    var list = [
      ['pre', '上班存留', 'hoPre', false], ['count', '本班销售数量', 'hoSalesCount', false],
      ['sales', '本班销售额', 'hoSales', false], ['active', '活动赠送', 'hoActive', true],
      ['odd', '本班结余', 'hoOdd', false], ['upload', '上交款', 'hoUpload', true],
      ['save', '本班留存', 'hoSave', true], ['error', '错账', 'hoError', false]
    ];
    list.forEach(function (entry) {
      var item = figure(entry[1], entry[2], entry[3]);
      ui[entry[0]] = item.value;
      box.appendChild(item.line);
    });
    ui.count.classList.remove('money');
    var remark = make('label', 'ho-figure ho-remark');
    remark.appendChild(make('span', 'ho-label', '备注'));
    ui.remark = make('textarea', 'ho-textarea');
    ui.remark.id = 'hoRemark';
    ui.remark.rows = 2;
    remark.appendChild(ui.remark);
    box.appendChild(remark);
    return box;
  }

  function buildFoot() {
    var foot = make('div', 'dialog-foot');
    ui.print = button('btn', '打印商品盘点表', 'hoPrint');
    ui.cancel = button('btn', '关闭', 'hoCancel');
    ui.submit = button('btn btn-primary', '交班', 'hoSubmit');
    foot.appendChild(ui.print);
    foot.appendChild(ui.cancel);
    foot.appendChild(ui.submit);
    return foot;
  }

  function build() {
    if (ui) return ui;
    ui = {};
    var dialog = make('section', 'dialog dialog-handover');
    dialog.id = 'handoverDialog';
    dialog.setAttribute('aria-label', T.title);
    dialog.appendChild(buildHeader());
    var body = make('div', 'dialog-body ho-body');
    body.appendChild(buildInfo());
    var middle = make('div', 'ho-middle');
    middle.appendChild(buildTabs());
    middle.appendChild(buildSummary());
    body.appendChild(middle);
    dialog.appendChild(body);
    dialog.appendChild(buildFoot());
    document.getElementById('dialogMount').appendChild(dialog);
    ui.dialog = dialog;
    bind();
    return ui;
  }

  // ---- figures (integer cents) ------------------------------------------------

  function amountCents(input) {
    var value = input.value.trim();
    return value === '' ? 0 : Money.cents(value);
  }

  function rowAmount(row) {
    return row.priceCents * row.sales;
  }

  function sums() {
    var result = { normalCount: 0, madeCount: 0, normal: 0, made: 0 };
    rows.forEach(function (row) {
      if (row.made) {
        result.madeCount += row.sales;
        result.made += rowAmount(row);
      } else {
        result.normalCount += row.sales;
        result.normal += rowAmount(row);
      }
    });
    result.count = result.normalCount + result.madeCount;
    result.amount = result.normal + result.made;
    return result;
  }

  function preCents() {
    var value = Money.cents(section ? section.presectioncash : '');
    return isNaN(value) ? 0 : value;
  }

  function balanceCents() {
    return preCents() + sums().amount - amountCents(ui.active);
  }

  // The 错账 text and whether it is a fault; '' while neither amount is given.
  function difference() {
    if (ui.upload.value.trim() === '' && ui.save.value.trim() === '') return { text: '', bad: false };
    var handed = amountCents(ui.upload) + amountCents(ui.save);
    var balance = balanceCents();
    if (handed < balance) return { text: T.short + Money.text(balance - handed), bad: true };
    if (handed > balance) return { text: T.over + Money.text(handed - balance), bad: true };
    return { text: T.even, bad: false };
  }

  function showFigures() {
    var total = sums();
    ui.pre.textContent = Money.text(preCents());
    ui.count.textContent = String(total.count);
    ui.count.title = '普通商品：' + total.normalCount + '\n现做商品：' + total.madeCount;
    ui.sales.textContent = Money.text(total.amount);
    ui.sales.title = '普通商品：' + Money.text(total.normal) + '\n现做商品：' + Money.text(total.made);
    ui.odd.textContent = Money.text(balanceCents());
    var error = difference();
    ui.error.textContent = error.text;
    ui.error.classList.toggle('is-bad', error.bad);
    ui.error.classList.toggle('is-even', !!error.text && !error.bad);
    ui.dialog.querySelectorAll('.ho-total-count').forEach(function (cell) { cell.textContent = String(total.count); });
    ui.dialog.querySelectorAll('.ho-total-amount').forEach(function (cell) {
      cell.textContent = Money.text(total.amount);
    });
  }

  // ---- rows ------------------------------------------------------------------------

  function cell(line, text, className) {
    var element = make('td', className, text === undefined ? '' : String(text));
    line.appendChild(element);
    return element;
  }

  function normalLine(row, index) {
    var line = make('tr');
    line.setAttribute('data-ware', row.name);
    cell(line, row.name, NORMAL_COLUMNS[0][1]);
    cell(line, row.price, NORMAL_COLUMNS[1][1]);
    cell(line, row.before, NORMAL_COLUMNS[2][1]);
    row.salesCell = cell(line, row.sales, NORMAL_COLUMNS[3][1]);
    var oddCell = cell(line, '', NORMAL_COLUMNS[4][1]);
    row.input = textInput('hoOdd' + index, 'ho-odd', 'numeric');
    row.input.value = String(row.before - row.sales);
    row.input.setAttribute('data-row', String(index));
    oddCell.appendChild(row.input);
    row.amountCell = cell(line, Money.text(rowAmount(row)), NORMAL_COLUMNS[5][1]);
    return line;
  }

  function madeLine(row) {
    var line = make('tr');
    line.setAttribute('data-ware', row.name);
    cell(line, row.name, MADE_COLUMNS[0][1]);
    cell(line, row.price, MADE_COLUMNS[1][1]);
    row.salesCell = cell(line, row.sales, MADE_COLUMNS[2][1]);
    row.amountCell = cell(line, Money.text(rowAmount(row)), MADE_COLUMNS[3][1]);
    return line;
  }

  // A section lists every ware of the store, 20,000 of them in a big one:
  // the rows are made a block at a time as they come near the view (see
  // Dom.rowBlocks); a row's figures live in `rows`, its cells only show them.
  function fillTables() {
    stopFilling();
    ui.normalBlocks.textContent = '';
    ui.madeBlocks.textContent = '';
    ui.scroller.scrollTop = 0;
    var normal = [];
    var made = [];
    rows.forEach(function (row, index) { (row.made ? made : normal).push(index); });
    stopBlocks = [
      Dom.rowBlocks(ui.normalBlocks, ui.scroller, normal.length, 'ho-table', function (i) {
        return normalLine(rows[normal[i]], normal[i]);
      }),
      Dom.rowBlocks(ui.madeBlocks, ui.scroller, made.length, 'ho-table', function (i) {
        return madeLine(rows[made[i]]);
      })
    ];
  }

  function stopFilling() {
    stopBlocks.forEach(function (stop) { stop(); });
    stopBlocks = [];
  }

  // The section's wares, as Xml.split read them from the text of "cb-1-7".
  function readRows(wares) {
    return wares.map(function (ware) {
      var cents = Money.cents(ware.price);
      return {
        made: ware.prop !== '1',
        name: ware.name,
        price: ware.price,
        priceCents: isNaN(cents) ? 0 : cents,
        before: parseInt(ware.beforecount, 10) || 0,
        sales: parseInt(ware.sales, 10) || 0
      };
    });
  }

  // ---- remainders (5/3) ------------------------------------------------------------

  function onRemainderInput(event) {
    var input = event.target;
    var digits = input.value.replace(/\D+/g, '');
    if (digits !== input.value) input.value = digits;
  }

  function checkRemainder(row) {
    var typed = row.input.value;
    var old = String(row.before - row.sales);
    if (typed === old) return;
    if (typed === '') {
      row.input.value = old;
      return;
    }
    var param = Xml.element('CheckWareCountFromUser', {
      wareid: row.name, salescount: String(row.sales), stock: String(row.before), oddfromuser: typed
    });
    var reply = Core.checkWareCount(param);
    if (!reply) {
      row.input.value = old;
      return;
    }
    if (!Xml.ok(reply)) {
      row.input.value = old;
      global.Page.tips('error2.0', Xml.attr(Xml.first(reply, 'CheckWareCountFromUser'), 'error'));
      return;
    }
    row.sales = row.before - parseInt(typed, 10);
    row.input.value = String(parseInt(typed, 10));
    row.salesCell.textContent = String(row.sales);
    row.amountCell.textContent = Money.text(rowAmount(row));
    showFigures();
  }

  function rowOf(input) {
    return rows[Number(input.getAttribute('data-row'))];
  }

  // ---- amounts and remark ------------------------------------------------------------

  // An amount field keeps only what the core can read: digits and at most
  // two decimals; a key that breaks that is undone.
  function onAmountInput(event) {
    var input = event.target;
    var value = input.value;
    if (value.charAt(0) === '.') value = '0' + value;
    if (AMOUNT.test(value)) input.setAttribute('data-good', value);
    else value = input.getAttribute('data-good') || '';
    if (value !== input.value) input.value = value;
    showFigures();
  }

  function onRemarkInput() {
    if (ui.remark.value.length <= REMARK_MAX) return;
    ui.remark.value = ui.remark.value.slice(0, REMARK_MAX);
    global.Page.tips('error', T.remarkTooLong);
  }

  // ---- section list -------------------------------------------------------------------

  function fillSections(current) {
    var names = global.Page.workSections().filter(function (name) { return name !== ''; });
    if (!names.length) names = DEFAULT_SECTIONS;
    ui.next.textContent = '';
    names.forEach(function (name) {
      var option = make('option', '', name);
      option.value = name;
      ui.next.appendChild(option);
    });
    ui.next.selectedIndex = (names.indexOf(current) + 1) % names.length;
  }

  // ---- loading ------------------------------------------------------------------------

  function reset() {
    section = null;
    rows = [];
    submitting = false;
    [ui.bar, ui.type, ui.cashier, ui.begin].forEach(function (field) { field.value.textContent = ''; });
    ui.mode.textContent = '';
    [ui.active, ui.upload, ui.save].forEach(function (input) {
      input.value = '';
      input.setAttribute('data-good', '');
    });
    ui.remark.value = '';
    fillTables();
    fillSections('');
    showTab(false);
    showFigures();
    enable();
  }

  function enable() {
    ui.print.disabled = !rows.length;
    ui.submit.disabled = !rows.length || submitting;
  }

  function onLoaded(doc, text, wares) {
    if (!open) return;
    var element = Xml.first(doc, 'WorkSection');
    global.Page.closeTips();
    if (!element) return;
    section = {};
    ['bar', 'type', 'cashier', 'begitime', 'presectioncash', 'mode'].forEach(function (name) {
      section[name] = Xml.attr(element, name);
    });
    ui.bar.value.textContent = section.bar;
    ui.type.value.textContent = section.type;
    ui.cashier.value.textContent = section.cashier;
    ui.begin.value.textContent = section.begitime;
    ui.mode.textContent = section.mode === '1' ? T.normalMode : T.quickMode;
    fillSections(section.type);
    rows = readRows(wares || []);
    fillTables();
    showFigures();
    enable();
  }

  function openScreen() {
    build();
    open = true;
    global.Page.openScreen = SCREEN;
    reset();
    global.Page.openDialog(ui.dialog);
    global.Page.tips('info', T.loading);
    Core.getWorkSection();
  }

  function close() {
    if (submitting) return;
    open = false;
    stopFilling();
    global.Page.closeDialog(ui.dialog);
    if (global.Page.openScreen === SCREEN) global.Page.openScreen = '';
  }

  function showTab(made) {
    ui.tabNormal.classList.toggle('is-active', !made);
    ui.tabMade.classList.toggle('is-active', made);
    ui.normal.classList.toggle('is-hidden', made);
    ui.made.classList.toggle('is-hidden', !made);
  }

  // ---- printing and handing over ---------------------------------------------------------

  function pressPrint() {
    if (!rows.length) return;
    global.Page.tips('info', T.printing);
    var reply = Core.printWareCheck();
    if (reply && !Xml.ok(reply)) global.Page.tips('error', '打印失败！');
  }

  // "cb-1-10".
  function onPrinted(doc) {
    global.Page.printResult(doc);
  }

  function pressSubmit() {
    if (submitting || !rows.length) return;
    if (ui.active.value.trim() === '') {
      global.Page.tips('error', T.needActive);
      return;
    }
    if (ui.upload.value.trim() === '') {
      global.Page.tips('error', T.needUpload);
      return;
    }
    global.Page.confirm(T.confirm, submit, '交班', '关闭');
  }

  function money(input) {
    return Money.text(amountCents(input));
  }

  function wareItems() {
    var normal = rows.filter(function (row) { return !row.made; }).map(function (row) {
      return Xml.element('Item', {
        id: row.name, type: '1', price: row.price, count: String(row.before),
        sales: String(row.sales), odd: String(row.before - row.sales)
      });
    });
    var made = rows.filter(function (row) { return row.made; }).map(function (row) {
      return Xml.element('Item', {
        id: row.name, type: '2', price: row.price, count: '0', sales: String(row.sales), odd: '0'
      });
    });
    return normal.concat(made).join('');
  }

  function handoverParam() {
    return Xml.element('FinshWorkSection', {
      pre: section.presectioncash,
      sales: Money.text(sums().amount),
      active: money(ui.active),
      odd: Money.text(balanceCents()),
      upload: money(ui.upload),
      save: money(ui.save),
      error: difference().text,
      remark: ui.remark.value,
      nextsectiontype: ui.next.value
    }, Xml.element('Ware', null, wareItems()));
  }

  function submit() {
    if (submitting) return;
    if (ui.remark.value.length > REMARK_MAX) {
      global.Page.tips('error', T.remarkTooLong);
      return;
    }
    submitting = true;
    enable();
    if (ui.save.value.trim() === '') ui.save.value = '0';
    showFigures();
    global.Page.tips('info', T.submitting);
    var reply = Core.finishWorkSection(handoverParam());
    if (reply && Xml.ok(reply)) return;
    submitting = false;
    enable();
    if (reply) global.Page.tips('error', Core.UNKNOWN);
  }

  function restart() {
    Core.restartHost();
  }

  function onFinished(doc) {
    var message = Xml.errString(doc);
    global.Page.closeTips();
    global.Page.refreshUnsent();
    if (Xml.ok(doc)) {
      global.Page.tips('succ', message, restart, restart);
      return;
    }
    submitting = false;
    if (ui) enable();
    if (message === PRINT_FAILED_RESTART) global.Page.tips('error2.0', message, restart, restart);
    else global.Page.tips('error2.0', message);
  }

  // ---- binding ------------------------------------------------------------------------------

  function bind() {
    ui.close.addEventListener('click', close);
    ui.cancel.addEventListener('click', close);
    ui.tabNormal.addEventListener('click', function () { showTab(false); });
    ui.tabMade.addEventListener('click', function () { showTab(true); });
    ui.print.addEventListener('click', pressPrint);
    ui.submit.addEventListener('click', pressSubmit);
    ui.normal.addEventListener('input', onRemainderInput);
    ui.normal.addEventListener('change', function (event) {
      if (event.target.classList.contains('ho-odd')) checkRemainder(rowOf(event.target));
    });
    ui.normal.addEventListener('keydown', function (event) {
      if (event.key !== 'Enter' || !event.target.classList.contains('ho-odd')) return;
      event.preventDefault();
      event.stopPropagation();
      checkRemainder(rowOf(event.target));
    });
    [ui.active, ui.upload, ui.save].forEach(function (input) { input.addEventListener('input', onAmountInput); });
    ui.remark.addEventListener('input', onRemarkInput);
  }

  Core.on(Core.codes.getWorkSection, onLoaded);
  Core.on(Core.codes.finishWorkSection, onFinished);
  Core.on(Core.codes.printWareCheck, onPrinted);
  if (global.Page) global.Page.registerScreen(SCREEN, openScreen);

  // A sync renamed the bar ("cb-3-3"): an open screen shows the new name.
  function showBar(name) {
    if (open && section) ui.bar.value.textContent = name;
  }

  // A sync changed the work sections ("cb-3-2"): an open screen offers the
  // new list, still preselecting the shift after the current one.
  function refillSections() {
    if (open && section) fillSections(section.type);
  }

  return { open: openScreen, close: close, showBar: showBar, refillSections: refillSections };
})(window);
