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

  var ui = null;
  var rows = [];             // { order, ware } per ware listed; value, cell, line once its row is made
  var editing = null;        // the row whose order value is being edited
  var stopBlocks = null;     // ends the making of rows as they come near the view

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
  // Xml.elements), and its rows are made a block at a time (Dom.rowBlocks).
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
    stopBlocks = Dom.rowBlocks(ui.list, ui.body, rows.length, 'ord-table', function (index) {
      return makeLine(rows[index], index);
    });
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

  function stopWatching() {
    if (stopBlocks) stopBlocks();
    stopBlocks = null;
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

  // "cb-1-8" succeeded. The order governs the handover form and the count
  // sheets, which read it themselves; the sales grid keeps the 1/0 order.
  function onSaved() {
    close();
  }

  return {
    open: open,
    close: close
  };
})();
