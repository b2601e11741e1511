// Ordering: the "普通商品排序" dialog, opened from the settings. Lists the
// ordinary wares in display order and lets the owner give each an order
// value; the wares on the sales screen follow it once the core has stored
// it ("cb-1-8"). Owned by the settings screen; page thread only.
var Ordering = (function () {
  'use strict';

  var T = {
    title: '普通商品排序',
    order: '排序',
    name: '商品名称',
    type: '分类',
    price: '零售价',
    hint: '点击排序值修改，数值小的排在前面',
    close: '关闭',
    save: '保存',
    submitting: '正在提交数据...',
    failed: '提交失败！'
  };

  var ORDER_MAX = 9;         // digits: stays within the store's integer
  var BLOCK_ROWS = 50;       // rows made at a time

  var ui = null;
  var rows = [];             // { order, ware } per ware listed; value, cell, line once its row is made
  var editing = null;        // the row whose order value is being edited
  var observer = null;       // makes the blocks of rows as they come near the view

  var make = Dom.make;
  var button = Dom.button;

  function build() {
    if (ui) return;
    ui = {};
    var dialog = make('section', 'dialog dialog-ordering');
    dialog.id = 'orderingDialog';
    dialog.setAttribute('aria-label', T.title);
    var head = make('div', 'dialog-head');
    head.appendChild(make('span', 'dialog-title', T.title));
    head.appendChild(make('span', 'ord-hint', T.hint));
    dialog.appendChild(head);

    var body = make('div', 'dialog-body ord-body');
    var heading = make('table', 'ord-table ord-heading');
    var headRow = make('tr');
    [T.order, T.name, T.type, T.price].forEach(function (text, i) {
      headRow.appendChild(make('th', i === 3 ? 'ord-money' : (i === 0 ? 'ord-order' : ''), text));
    });
    var thead = make('thead');
    thead.appendChild(headRow);
    heading.appendChild(thead);
    body.appendChild(heading);
    ui.list = make('div', 'ord-list');
    body.appendChild(ui.list);
    dialog.appendChild(body);

    var foot = make('div', 'dialog-foot');
    ui.close = button('btn', T.close);
    ui.close.id = 'btnOrderingClose';
    ui.save = button('btn btn-primary', T.save);
    ui.save.id = 'btnOrderingSave';
    foot.appendChild(ui.close);
    foot.appendChild(ui.save);
    dialog.appendChild(foot);

    ui.dialog = dialog;
    ui.body = body;
    document.getElementById('dialogMount').appendChild(dialog);
    ui.list.addEventListener('click', function (event) {
      var line = event.target.closest('tr');
      if (line && !event.target.closest('input')) edit(Number(line.getAttribute('data-row')));
    });
    ui.close.addEventListener('click', close);
    ui.save.addEventListener('click', save);
  }

  // ---- the table --------------------------------------------------------------


  // The list runs to 1.4 MB for 18,000 wares: it is read from its text (see
  // Xml.elements), and the rows are made a block at a time as the block
  // comes near the view: all of them at once kept the dialog from showing for
  // two to four seconds. Until then a block is an empty space of its height.
  function fill(text) {
    var wares = Xml.elements(text, 'Ware', Core.ORDER_WARE_ATTRIBUTES);
    if (!wares) {
      Core.fault();
      return false;
    }
    stopWatching();
    ui.list.textContent = '';
    editing = null;
    rows = wares.map(function (ware) {
      return { order: ware.orderid || '0', ware: ware, value: null, cell: null, line: null };
    });
    return true;
  }

  function makeBlocks() {
    var blocks = [];
    for (var first = 0; first < rows.length; first += BLOCK_ROWS) {
      var block = make('div', 'ord-block');
      block.setAttribute('data-first', String(first));
      ui.list.appendChild(block);
      blocks.push(block);
    }
    if (!blocks.length) return;
    // The first block shows at once and gives the height of a row.
    fillBlock(blocks[0]);
    var rowHeight = blocks[0].offsetHeight / Math.min(BLOCK_ROWS, rows.length);
    blocks.slice(1).forEach(function (block) {
      block.style.height = rowHeight * blockSize(block) + 'px';
    });
    if (blocks.length > 1) watch(blocks.slice(1));
  }

  function blockSize(block) {
    var first = Number(block.getAttribute('data-first'));
    return Math.min(BLOCK_ROWS, rows.length - first);
  }

  function fillBlock(block) {
    var first = Number(block.getAttribute('data-first'));
    var table = make('table', 'ord-table');
    var tbody = make('tbody');
    for (var i = first; i < first + blockSize(block); i++) tbody.appendChild(makeLine(rows[i], i));
    table.appendChild(tbody);
    block.appendChild(table);
    block.style.height = '';
    block.classList.add('is-filled');
  }

  function makeLine(row, index) {
    var ware = row.ware;
    var line = make('tr');
    line.setAttribute('data-row', String(index));
    line.setAttribute('data-ware', ware.id);
    var cell = make('td', 'ord-order');
    var value = make('span', 'ord-value', row.order);
    cell.appendChild(value);
    line.appendChild(cell);
    var name = make('td', 'ord-name', ware.name);
    name.title = ware.name;
    line.appendChild(name);
    line.appendChild(make('td', 'ord-type', ware.typename));
    line.appendChild(make('td', 'ord-money', ware.price));
    row.value = value;
    row.cell = cell;
    row.line = line;
    return line;
  }

  // Blocks are made once they come within a screen of the dialog's view.
  function watch(blocks) {
    if (typeof IntersectionObserver !== 'function') {
      blocks.forEach(fillBlock);
      return;
    }
    observer = new IntersectionObserver(function (entries) {
      entries.forEach(function (entry) {
        if (!entry.isIntersecting || entry.target.classList.contains('is-filled')) return;
        observer.unobserve(entry.target);
        fillBlock(entry.target);
      });
    }, { root: ui.body, rootMargin: '100% 0px' });
    blocks.forEach(function (block) { observer.observe(block); });
  }

  function stopWatching() {
    if (observer) observer.disconnect();
    observer = null;
  }

  // Digits only; an empty value counts as 0.
  function edit(index) {
    var row = rows[index];
    if (!row || !row.line || editing === row) return;
    confirmEdit();
    editing = row;
    var field = document.createElement('input');
    field.type = 'text';
    field.className = 'ord-input';
    field.inputMode = 'numeric';
    field.maxLength = ORDER_MAX;
    field.autocomplete = 'off';
    field.value = row.order;
    field.addEventListener('input', function () { field.value = field.value.replace(/\D/g, ''); });
    field.addEventListener('keydown', function (event) {
      if (event.key === 'Enter' || event.keyCode === 13) {
        event.preventDefault();
        confirmEdit();
      }
    });
    field.addEventListener('blur', function () { if (editing === row) confirmEdit(); });
    row.value.hidden = true;
    row.cell.appendChild(field);
    row.line.classList.add('is-editing');
    field.focus();
    field.select();
  }

  function confirmEdit() {
    var row = editing;
    if (!row) return;
    editing = null;
    var field = row.cell.querySelector('input');
    if (field) {
      var digits = field.value.replace(/\D/g, '');
      row.order = digits ? String(parseInt(digits, 10)) : '0';
      row.cell.removeChild(field);
    }
    row.value.textContent = row.order;
    row.value.hidden = false;
    row.line.classList.remove('is-editing');
  }

  // ---- opening, saving ------------------------------------------------------------

  function open() {
    build();
    var text = Core.callText('getOrderWareList');
    if (!text || !fill(text)) return;
    Page.onOrderSaved = onSaved;
    Page.openDialog(ui.dialog);
    ui.body.scrollTop = 0;
    makeBlocks();
  }

  function close() {
    if (!ui) return;
    confirmEdit();
    stopWatching();
    Page.closeDialog(ui.dialog);
  }

  function save() {
    confirmEdit();
    var items = rows.map(function (row) {
      return Xml.element('Item', { wareid: row.ware.id, order: row.order });
    }).join('');
    var reply = Core.setWareOrder(Xml.element('SetWareOrder', {}, items));
    if (!reply) return;
    if (!Xml.ok(reply)) {
      Page.tips('error', T.failed);
      return;
    }
    Page.tips('info', T.submitting);
  }

  // "cb-1-8" succeeded: the sales screen's grid takes the new order.
  function onSaved() {
    close();
    if (window.Sales) Sales.loadWares();
  }

  return {
    open: open,
    close: close
  };
})();
