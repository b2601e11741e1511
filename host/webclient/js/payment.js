// Payment: the payment dialog of the sales screen with its keypad, and the
// checkout call (4/2) with its result ("cb-1-1"). Owned by the sales screen;
// opened by the pay button and Ctrl+Enter (page.js), given the receipt texts
// by page.js from the settings. Built into #dialogMount and shown on the main
// layer through Page.openDialog/closeDialog. The page's one thread.
var Payment = (function (global) {
  'use strict';

  var MAX_BEFORE_KEY = 8;    // a key is taken while the field holds at most 8
  var MAX_DECIMALS = 2;
  var KEYS = ['7', '8', '9', '4', '5', '6', '1', '2', '3', '.', '0', 'clear'];
  // The core refuses a checkout within 4 s of the last one it accepted: a
  // quick second sale is held here and sent as soon as the rule allows.
  var SPACING_MS = 4000;
  var SPACING_MARGIN_MS = 250;
  var T = {
    paying: '正在结账...',
    failed: '结账失败！',
    done: '结账成功！',
    repriced: '商品价格已变更，应收已更新，请核对',
    gone: '有商品已下架，请取消后从购物车移除'
  };

  var ui = null;
  var title = '';
  var tail = '';
  var totalCents = 0;
  var field = null;          // the field the keypad writes into
  var paying = false;        // from the first press until "cb-1-1"
  var lastAccepted = 0;      // page clock when the core took the last checkout
  var hold = null;           // { timer, ticker } while a checkout waits its turn

  var make = Dom.make;
  var button = Dom.button;


  function labelled(label, valueClass) {
    var line = make('div', 'pay-line');
    line.appendChild(make('span', 'pay-label', label));
    var value = make('span', valueClass);
    line.appendChild(value);
    return { line: line, value: value };
  }

  function inputLine(label, id) {
    var line = make('label', 'pay-line pay-input-line');
    line.appendChild(make('span', 'pay-label', label));
    var input = make('input', 'pay-input');
    input.id = id;
    input.type = 'text';
    input.autocomplete = 'off';
    input.spellcheck = false;
    input.setAttribute('inputmode', 'decimal');
    line.appendChild(input);
    return { line: line, input: input };
  }

  function build() {
    if (ui) return ui;
    var mount = document.getElementById('dialogMount');
    if (!mount) throw new Error('Payment: the page has no #dialogMount');
    ui = {};
    var dialog = make('section', 'dialog dialog-payment');
    dialog.id = 'paymentDialog';
    dialog.setAttribute('aria-label', '结账');

    // Left: the receipt as it will be printed.
    var receipt = make('div', 'pay-receipt');
    ui.title = make('div', 'receipt-title');
    var table = make('table', 'receipt-table');
    var head = make('thead');
    var headRow = make('tr');
    headRow.appendChild(make('th', 'col-name', '商品名称'));
    headRow.appendChild(make('th', 'col-count', '数量'));
    headRow.appendChild(make('th', 'col-sum', '小计'));
    head.appendChild(headRow);
    ui.body = make('tbody');
    table.appendChild(head);
    table.appendChild(ui.body);
    var scroller = make('div', 'receipt-rows');
    scroller.appendChild(table);
    ui.tail = make('div', 'receipt-tail');
    receipt.appendChild(ui.title);
    receipt.appendChild(scroller);
    receipt.appendChild(ui.tail);

    // Right: the amounts, the two fields and the keypad.
    var side = make('div', 'pay-side');
    var due = labelled('应收：', 'pay-due money');
    ui.due = due.value;
    var seat = inputLine('座位：', 'paySeat');
    var paid = inputLine('付款：', 'payAmount');
    var change = labelled('找零：', 'pay-change money');
    ui.notice = make('div', 'pay-notice');
    ui.notice.setAttribute('role', 'status');
    ui.notice.hidden = true;
    ui.seat = seat.input;
    ui.amount = paid.input;
    ui.change = change.value;
    ui.amount.classList.add('money');
    side.appendChild(due.line);
    side.appendChild(paid.line);
    side.appendChild(change.line);
    side.appendChild(ui.notice);
    side.appendChild(seat.line);

    var pad = make('div', 'keypad');
    KEYS.forEach(function (key) {
      var keyButton = button(key === 'clear' ? 'key key-clear' : 'key', key === 'clear' ? '清除' : key);
      keyButton.setAttribute('data-key', key);
      keyButton.tabIndex = -1;
      pad.appendChild(keyButton);
    });
    side.appendChild(pad);

    var foot = make('div', 'dialog-foot pay-foot');
    ui.cancel = button('btn', '取消');
    ui.ok = button('btn btn-primary pay-ok', '确定');
    foot.appendChild(ui.cancel);
    foot.appendChild(ui.ok);
    side.appendChild(foot);

    var bodyBox = make('div', 'pay-body');
    bodyBox.appendChild(receipt);
    bodyBox.appendChild(side);
    var header = make('div', 'dialog-head');
    header.appendChild(make('span', 'dialog-title', '结账'));
    dialog.appendChild(header);
    dialog.appendChild(bodyBox);
    mount.appendChild(dialog);
    ui.dialog = dialog;
    ui.$dialog = jQuery(dialog);
    bind(pad);
    showTexts();
    return ui;
  }

  function bind(pad) {
    // Keys and buttons leave the focus in the field they write into.
    ui.dialog.addEventListener('mousedown', function (event) {
      if (event.target.closest('button')) event.preventDefault();
    });
    pad.addEventListener('click', function (event) {
      var key = event.target.closest('.key');
      if (key) press(key.getAttribute('data-key'));
    });
    [ui.amount, ui.seat].forEach(function (input) {
      input.addEventListener('focus', function () { field = input; });
      input.addEventListener('keydown', onFieldKey);
      input.addEventListener('paste', function (event) { event.preventDefault(); });
      input.addEventListener('drop', function (event) { event.preventDefault(); });
    });
    ui.amount.addEventListener('input', update);
    ui.dialog.addEventListener('keydown', onDialogKey);
    ui.ok.addEventListener('click', confirm);
    ui.cancel.addEventListener('click', cancel);
  }

  // The keypad's rules, for the keypad and the keyboard alike.
  function accepts(value, key) {
    if (value.length > MAX_BEFORE_KEY) return false;
    var dot = value.indexOf('.');
    if (key === '.') return dot < 0;
    return dot < 0 || value.length - dot - 1 < MAX_DECIMALS;
  }

  function press(key) {
    if (!ui || paying) return;
    var input = field || ui.amount;
    if (key === 'clear') {
      input.value = '';
    } else if (/^[0-9.]$/.test(key) && accepts(input.value, key)) {
      input.value += key === '.' && input.value === '' && input === ui.amount ? '0.' : key;
    }
    if (document.activeElement !== input) input.focus();
    if (input === ui.amount) update();
  }

  // Digits and "." go through the keypad's rules; editing keys pass.
  function onFieldKey(event) {
    if (event.ctrlKey || event.altKey || event.metaKey || event.isComposing) return;
    if (event.key.length !== 1) return;
    event.preventDefault();
    field = event.target;
    if (/^[0-9.]$/.test(event.key)) press(event.key);
  }

  function onDialogKey(event) {
    if (event.key === 'Escape') {
      event.preventDefault();
      event.stopPropagation();
      cancel();
    } else if (event.key === 'Enter' && !event.ctrlKey) {
      event.preventDefault();
      event.stopPropagation();
      confirm();
    }
  }

  function paidCents() {
    return ui.amount.value === '' ? NaN : Money.cents(ui.amount.value);
  }

  function changeCents() {
    var paid = paidCents();
    return isNaN(paid) ? NaN : paid - totalCents;
  }

  // Change and the "确定" button after every change of the amount (or of
  // the total, when a reload re-priced the basket).
  function update() {
    var change = changeCents();
    ui.change.textContent = isNaN(change) ? '0.00' : Money.text(change);
    ui.change.classList.toggle('short', change < 0);
    ui.ok.disabled = paying || isNaN(change) || change < 0 || Sales.goneNames().length > 0;
  }

  // Enter or "确定": from the amount on to the seat; on the seat, pay.
  function confirm() {
    if (!ui || paying || !isOpen()) return;
    if (field !== ui.seat) {
      ui.seat.focus();
      return;
    }
    var change = changeCents();
    if (ui.amount.value === '' || isNaN(change) || change < 0 || Sales.goneNames().length) return;
    pay();
  }

  // The Checkout parameter of 4/2; attribute order as the core's log and
  // the receipt expect it, every value quoted by Xml.element.
  function checkoutParam(change) {
    var rows = Sales.rows();
    var subOrders = rows.map(function (row) {
      return Xml.element('SubOrder', { wareid: row.wareid, count: String(row.count), price: row.price });
    }).join('');
    var tastes = rows.map(function (row) {
      return Xml.element('item', { wareid: row.wareid, taste: row.taste });
    }).join('');
    return Xml.element('Checkout', {
      SeatNo: ui.seat.value,
      TotalPrice: Money.text(totalCents),
      Pay: ui.amount.value,
      Change: Money.text(change),
      SubOrderCount: String(rows.length)
    }, subOrders + Xml.element('Taste', {}, tastes));
  }

  // One checkout per sale: the button stays disabled from here until
  // "cb-1-1"; only a checkout the core refused at once (no callback will
  // come) gives it back. Within the spacing time of the last checkout the
  // payment is held and sent by itself, saying so.
  function pay() {
    paying = true;
    ui.ok.disabled = true;
    var wait = lastAccepted + SPACING_MS + SPACING_MARGIN_MS - Date.now();
    if (wait > 0) holdFor(wait);
    else send();
  }

  function holdFor(wait) {
    var due = Date.now() + wait;
    var show = function () {
      var seconds = Math.max(1, Math.ceil((due - Date.now()) / 1000));
      Page.tips('info', T.paying + '（与上一笔结账间隔不足4秒，' + seconds + '秒后自动提交）');
    };
    show();
    hold = {
      timer: global.setTimeout(function () { stopHold(); send(); }, wait),
      ticker: global.setInterval(show, 1000)
    };
  }

  function stopHold() {
    if (!hold) return;
    global.clearTimeout(hold.timer);
    global.clearInterval(hold.ticker);
    hold = null;
  }

  // The parameter is made now, not when 确定 was pressed: a held payment
  // goes out with the basket as it is when it is sent.
  function send() {
    var change = changeCents();
    if (!isOpen() || isNaN(change) || change < 0 || Sales.goneNames().length) {
      refused(Sales.goneNames().length ? T.gone : T.repriced);
      return;
    }
    Page.tips('info', T.paying);
    var reply = Core.checkout(checkoutParam(change));
    if (Xml.ok(reply)) {
      lastAccepted = Date.now();
      return;
    }
    if (reply) refused(Xml.errString(reply) || T.failed);
    else refused('');
  }

  // The checkout did not go: the dialog takes keys again once the message is
  // closed.
  function refused(message) {
    paying = false;
    update();
    // A total that grew past the amount paid wants a new amount first.
    if (!(changeCents() >= 0)) field = ui.amount;
    if (message) Page.tips('error', message, refocus, refocus);
    else refocus();
  }

  function refocus() {
    if (!isOpen()) return;
    var input = field || ui.amount;
    if (document.activeElement !== input) input.focus();
  }

  // "cb-1-1". A refusal may come from a price the catalogue changed since
  // the basket was filled: the wares are read again, which re-prices the
  // basket and this dialog, before the cashier reads the reason.
  function onResult(doc) {
    var wasPaying = paying;
    paying = false;
    if (!ui) return;
    var message = Xml.errString(doc);
    if (Xml.ok(doc)) {
      Sales.clear();
      totalCents = 0;
      ui.due.textContent = '0.00';
      ui.change.textContent = '0.00';
      ui.amount.value = '';
      ui.seat.value = '';
      ui.ok.disabled = true;
      close();
      // The sale is stored; a receipt or label that did not print is named.
      if (message) Page.tips('error2.0', T.done + message);
      else Page.tips('succ', T.done);
    } else {
      Sales.loadWares();
      refused(message || T.failed);
    }
    return wasPaying;
  }

  // A reload re-priced the basket while the dialog is open: its rows, 应收
  // and 找零 follow, and 确定 stays off while the amount paid no longer
  // covers the total or a ware is no longer sold.
  function refresh() {
    if (!isOpen()) return;
    totalCents = Sales.totalCents();
    fillRows(Sales.rows());
    ui.due.textContent = Money.text(totalCents);
    showNotice();
    update();
  }

  function showNotice() {
    var rows = Sales.rows();
    var gone = rows.some(function (row) { return row.gone; });
    var repriced = rows.some(function (row) { return !!row.was; });
    ui.notice.textContent = gone ? T.gone : repriced ? T.repriced : '';
    ui.notice.classList.toggle('is-bad', gone);
    ui.notice.hidden = ui.notice.textContent === '';
  }

  function fillRows(rows) {
    ui.body.textContent = '';
    rows.forEach(function (row) {
      var line = make('tr', row.gone ? 'is-gone' : row.was ? 'is-repriced' : '');
      line.appendChild(make('td', 'col-name', row.name));
      line.appendChild(make('td', 'col-count', String(row.count)));
      line.appendChild(make('td', 'col-sum money', Money.text(row.cents * row.count)));
      ui.body.appendChild(line);
    });
  }

  // Page.openDialog marks the dialogs it shows with "is-open".
  function isOpen() {
    return !!ui && ui.dialog.classList.contains('is-open');
  }

  // "结账（Ctrl+Enter）": only with rows in the basket and nothing else open.
  function open() {
    build();
    var rows = Sales.rows();
    if (!rows.length || paying || isOpen()) return false;
    if (Page.modalShown()) return false;
    if (Sales.goneNames().length) {
      Page.tips('error', '已下架：' + Sales.goneNames().join('、') + '，请移除后结账');
      return false;
    }
    totalCents = Sales.totalCents();
    fillRows(rows);
    ui.due.textContent = Money.text(totalCents);
    showNotice();
    ui.amount.value = '';
    ui.seat.value = '';
    field = ui.amount;
    update();
    Page.openDialog(ui.$dialog);
    ui.amount.focus();
    return true;
  }

  // "取消" and Escape; not while a checkout is on its way, but a held one
  // is called off.
  function cancel() {
    if (hold) {
      stopHold();
      paying = false;
      Page.closeTips();
      update();
    }
    if (!paying) close();
  }

  // Page.closeDialog gives the focus back to the search box once no layer
  // is left.
  function close() {
    if (!ui) return;
    Page.closeDialog(ui.$dialog);
  }

  function showTexts() {
    if (!ui) return;
    ui.title.textContent = title;
    ui.tail.textContent = tail;
    ui.title.hidden = title === '';
    ui.tail.hidden = tail === '';
  }

  // The receipt's title and tail from the settings (XiaoPiaoPrint).
  function setReceiptTexts(newTitle, newTail) {
    title = newTitle == null ? '' : String(newTitle);
    tail = newTail == null ? '' : String(newTail);
    showTexts();
  }

  return {
    init: build,
    open: open,
    close: close,
    isOpen: isOpen,
    press: press,
    setReceiptTexts: setReceiptTexts,
    onResult: onResult,
    refresh: refresh,
    paying: function () { return paying; }
  };
})(window);

jQuery(function () {
  'use strict';
  if (document.getElementById('dialogMount')) Payment.init();
  Sales.watch(Payment.refresh);
});
