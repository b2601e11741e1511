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
  var rows = [];             // { id, order, cell }
  var editing = null;        // the row whose order value is being edited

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
    var table = make('table', 'ord-table');
    var headRow = make('tr');
    [T.order, T.name, T.type, T.price].forEach(function (text, i) {
      headRow.appendChild(make('th', i === 3 ? 'ord-money' : (i === 0 ? 'ord-order' : ''), text));
    });
    var thead = make('thead');
    thead.appendChild(headRow);
    table.appendChild(thead);
    ui.tbody = make('tbody');
    table.appendChild(ui.tbody);
    body.appendChild(table);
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
    ui.tbody.addEventListener('click', function (event) {
      var line = event.target.closest('tr');
      if (line && !event.target.closest('input')) edit(Number(line.getAttribute('data-row')));
    });
    ui.close.addEventListener('click', close);
    ui.save.addEventListener('click', save);
  }

  // ---- the table --------------------------------------------------------------

  function fill(reply) {
    ui.tbody.textContent = '';
    editing = null;
    rows = Xml.all(reply, 'Ware').map(function (ware, index) {
      var line = make('tr');
      line.setAttribute('data-row', String(index));
      line.setAttribute('data-ware', Xml.attr(ware, 'id'));
      var cell = make('td', 'ord-order');
      var value = make('span', 'ord-value', Xml.attr(ware, 'orderid') || '0');
      cell.appendChild(value);
      line.appendChild(cell);
      line.appendChild(make('td', 'ord-name', Xml.attr(ware, 'name')));
      line.appendChild(make('td', 'ord-type', Xml.attr(ware, 'typename')));
      line.appendChild(make('td', 'ord-money', Xml.attr(ware, 'price')));
      ui.tbody.appendChild(line);
      return { id: Xml.attr(ware, 'id'), order: value.textContent, value: value, cell: cell, line: line };
    });
  }

  // Digits only; an empty value counts as 0.
  function edit(index) {
    var row = rows[index];
    if (!row || editing === row) return;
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
    var reply = Core.getOrderWareList();
    if (!reply) return;
    fill(reply);
    Page.onOrderSaved = onSaved;
    Page.openDialog(ui.dialog);
    ui.body.scrollTop = 0;
  }

  function close() {
    if (!ui) return;
    confirmEdit();
    Page.closeDialog(ui.dialog);
  }

  function save() {
    confirmEdit();
    var items = rows.map(function (row) {
      return Xml.element('Item', { wareid: row.id, order: row.order });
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
