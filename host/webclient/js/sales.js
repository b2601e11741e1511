// Sales: the sales screen's type menu, ware grid, basket and taste panel,
// built inside the page's mount points #typeMenu, #wareArea and #basketArea.
// Owned by the sales screen; called by page.js (loads on callbacks), by
// search.js and payment.js (taking wares, reading and emptying the basket).
// Runs on the page's one thread; every core call is synchronous.
var Sales = (function () {
  'use strict';

  var ALL = '0';             // the pseudo type "全部": every ware of 1/0
  var COLUMNS = 5;
  var FEW_TYPES = 5;         // below this many types the menu takes one row
  var LOADING = '正在加载数据...';

  // Catalogue: the 1/0 reply kept whole, grouped by type id.
  var types = [];            // [{id, name}] of 1/1
  var typesLoaded = false;
  var groups = {};           // type id → [ware]; ALL → every ware
  var tastes = [];           // names of 1/7
  var tastesLoaded = false;
  var loaded = false;

  // What the grid shows.
  var currentType = ALL;
  var currentPage = 0;

  // The basket: rows keyed by ware name, one selected. `was` is the price a
  // row had before a reload re-priced it ('' when unchanged), `gone` marks a
  // ware the last reload no longer listed.
  var rows = [];             // [{wareid, name, price, cents, count, tastes, was, gone, el}]
  var byName = {};           // name → row
  var selected = -1;
  var watchers = [];         // told after a reload changed the basket

  var ui = null;             // the elements, made once by build()

  // ---- small helpers --------------------------------------------------

  var make = Dom.make;

  function button(className, text, title) {
    var element = Dom.button(className, text);
    if (title) element.title = title;
    return element;
  }

  // Keeps the focus where it is (the search box) when a screen button is
  // pressed: a focused ware button would take Enter as another press.
  function keepFocus(container) {
    container.addEventListener('mousedown', function (event) {
      if (event.target.closest && event.target.closest('button')) event.preventDefault();
    });
  }

  var attr = Xml.attr;

  // One ware record as the page passes it around (from 1/0 or 1/5).
  var WARE_ATTRIBUTES = ['id', 'typeid', 'name', 'count', 'price'];

  // values: the Ware element's attributes by name.
  function wareFrom(values) {
    return {
      id: values.id,
      typeid: values.typeid,
      name: values.name,
      count: values.count,
      price: values.price,
      cents: Money.cents(values.price)
    };
  }

  function wareOf(element) {
    return wareFrom(Xml.attrs(element, WARE_ATTRIBUTES));
  }

  function takeable(ware) {
    return ware.count !== '0';
  }

  // ---- building the screen ---------------------------------------------

  function build() {
    if (ui) return ui;
    if (!document.getElementById('wareArea')) throw new Error('Sales: the page has no #wareArea');
    ui = {};
    ui.menu = document.getElementById('typeMenu');
    ui.wareArea = document.getElementById('wareArea');
    ui.basketArea = document.getElementById('basketArea');
    buildGrid();
    buildBasket();
    keepFocus(ui.menu);
    keepFocus(ui.wareArea);
    keepFocus(ui.basketArea);
    renderMenu();
    renderGrid();
    renderTotals();
    return ui;
  }

  function buildGrid() {
    ui.grid = make('div', 'ware-grid');
    ui.grid.setAttribute('role', 'grid');
    // Thirty buttons made once; a page fills them, the rest stay empty but
    // keep their place, so nothing moves while wares load or pages turn.
    ui.slots = [];
    for (var i = 0; i < 30; i++) {
      var slot = button('ware-btn');
      slot.setAttribute('data-slot', String(i));
      slot.appendChild(make('span', 'ware-name'));
      slot.appendChild(make('span', 'ware-price'));
      ui.grid.appendChild(slot);
      ui.slots.push(slot);
    }
    ui.loading = make('div', 'ware-loading', LOADING);
    ui.grid.appendChild(ui.loading);
    ui.grid.addEventListener('click', function (event) {
      var slot = event.target.closest('.ware-btn');
      if (!slot || slot.disabled) return;
      var ware = slotWare(Number(slot.getAttribute('data-slot')));
      if (ware) take(ware);
    });

    var pager = make('div', 'ware-pager');
    ui.prev = button('btn pager-btn', '上一页');
    ui.next = button('btn pager-btn', '下一页');
    ui.pageText = make('span', 'pager-text');
    ui.prev.addEventListener('click', function () { turn(-1); });
    ui.next.addEventListener('click', function () { turn(1); });
    pager.appendChild(ui.prev);
    pager.appendChild(ui.pageText);
    pager.appendChild(ui.next);

    ui.wareArea.appendChild(ui.grid);
    ui.wareArea.appendChild(pager);
    ui.menu.addEventListener('click', function (event) {
      var chosen = event.target.closest('.type-btn');
      if (chosen) showType(chosen.getAttribute('data-type'));
    });
  }

  function buildBasket() {
    var area = ui.basketArea;
    var head = make('div', 'basket-head');
    head.appendChild(make('span', 'col-name', '商品'));
    head.appendChild(make('span', 'col-price', '单价'));
    head.appendChild(make('span', 'col-count', '数量'));
    ui.list = make('ol', 'basket-list');
    ui.list.setAttribute('role', 'listbox');
    ui.list.addEventListener('click', onListClick);

    // The selected row carries these two; they move with the selection.
    ui.rowTools = make('span', 'row-tools');
    ui.rowMinus = button('row-btn row-minus', '－', '减少');
    ui.rowPlus = button('row-btn row-plus', '＋', '增加');
    ui.rowTools.appendChild(ui.rowMinus);
    ui.rowTools.appendChild(ui.rowPlus);

    ui.tastePanel = make('div', 'taste-panel');
    ui.tastePanel.hidden = true;
    ui.tastePanel.addEventListener('click', function (event) {
      var chosen = event.target.closest('.taste-btn');
      if (chosen) toggleTaste(chosen.getAttribute('data-taste'));
    });

    var tools = make('div', 'basket-tools');
    ui.up = button('tool-btn', '▲', '上一行');
    ui.down = button('tool-btn', '▼', '下一行');
    ui.plus = button('tool-btn', '＋', '数量加一');
    ui.minus = button('tool-btn', '－', '数量减一');
    ui.tasteTab = button('tool-btn taste-tab', '口味');
    ui.tasteTab.setAttribute('aria-expanded', 'false');
    [ui.up, ui.down, ui.plus, ui.minus, ui.tasteTab].forEach(function (b) { tools.appendChild(b); });
    ui.up.addEventListener('click', function () { moveSelection(-1); });
    ui.down.addEventListener('click', function () { moveSelection(1); });
    ui.plus.addEventListener('click', function () { plus(); });
    ui.minus.addEventListener('click', function () { minus(); });
    ui.rowPlus.addEventListener('click', function (event) { event.stopPropagation(); plus(); });
    ui.rowMinus.addEventListener('click', function (event) { event.stopPropagation(); minus(); });
    ui.tasteTab.addEventListener('click', function () { showTastePanel(ui.tastePanel.hidden); });

    var totals = make('div', 'basket-totals');
    var countBox = make('span', 'total-count');
    countBox.appendChild(make('span', 'total-label', '数量：'));
    ui.totalCount = make('span', 'total-value', '0');
    countBox.appendChild(ui.totalCount);
    var sumBox = make('span', 'total-sum');
    sumBox.appendChild(make('span', 'total-label', '合计：'));
    ui.totalSum = make('span', 'total-value money', '0.00');
    sumBox.appendChild(ui.totalSum);
    totals.appendChild(countBox);
    totals.appendChild(sumBox);

    ui.notice = make('div', 'basket-notice');
    ui.notice.setAttribute('role', 'status');
    ui.notice.hidden = true;

    var actions = make('div', 'basket-actions');
    ui.cancel = button('btn btn-cancel', '整单取消');
    ui.pay = button('btn btn-primary btn-pay', '结账（Ctrl+Enter）');
    ui.cancel.addEventListener('click', function () { clear(); });
    ui.pay.addEventListener('click', function () {
      if (rows.length) Payment.open();
    });
    actions.appendChild(ui.cancel);
    actions.appendChild(ui.pay);

    area.appendChild(head);
    area.appendChild(ui.list);
    area.appendChild(ui.tastePanel);
    area.appendChild(tools);
    area.appendChild(totals);
    area.appendChild(ui.notice);
    area.appendChild(actions);
  }

  // ---- type menu and ware grid ----------------------------------------

  // Until the types are known the menu keeps room for two rows, the more
  // common case, so that their arrival moves nothing.
  function oneRowMenu() {
    return typesLoaded && types.length < FEW_TYPES;
  }

  function perPage() {
    return oneRowMenu() ? 30 : 25;
  }

  function currentWares() {
    return groups[currentType] || [];
  }

  function pageCount() {
    return Math.max(1, Math.ceil(currentWares().length / perPage()));
  }

  function slotWare(slot) {
    var size = perPage();
    if (slot >= size) return null;
    return currentWares()[currentPage * size + slot] || null;
  }

  function renderMenu() {
    var oneRow = oneRowMenu();
    ui.menu.classList.toggle('type-menu-one', oneRow);
    ui.menu.classList.toggle('type-menu-two', !oneRow);
    var wanted = [{ id: ALL, name: '全部' }].concat(types);
    while (ui.menu.children.length > wanted.length) ui.menu.removeChild(ui.menu.lastChild);
    for (var i = 0; i < wanted.length; i++) {
      var item = ui.menu.children[i];
      if (!item) {
        item = button('type-btn');
        ui.menu.appendChild(item);
      }
      item.textContent = wanted[i].name;
      item.title = wanted[i].name;
      item.setAttribute('data-type', wanted[i].id);
      item.setAttribute('aria-pressed', wanted[i].id === currentType ? 'true' : 'false');
    }
  }

  // Fills the slots of the current page; only these thirty are ever drawn,
  // however many wares the catalogue holds.
  function renderGrid() {
    var size = perPage();
    ui.grid.classList.toggle('ware-grid-six', size === 30);
    ui.grid.classList.toggle('is-loading', !loaded);
    for (var i = 0; i < ui.slots.length; i++) {
      var slot = ui.slots[i];
      var ware = loaded ? slotWare(i) : null;
      if (i >= size) {
        slot.hidden = true;
        continue;
      }
      slot.hidden = false;
      if (!ware) {
        slot.classList.add('ware-empty');
        slot.classList.remove('ware-out');
        slot.disabled = true;
        slot.firstChild.textContent = '';
        slot.lastChild.textContent = '';
        slot.removeAttribute('title');
        slot.removeAttribute('data-ware');
        continue;
      }
      var out = !takeable(ware);
      slot.classList.remove('ware-empty');
      slot.classList.toggle('ware-out', out);
      slot.disabled = out;
      slot.firstChild.textContent = ware.name;
      slot.lastChild.textContent = '¥' + ware.price;
      slot.title = ware.name;
      slot.setAttribute('data-ware', ware.id);
    }
    var pages = pageCount();
    ui.prev.disabled = !loaded || currentPage <= 0;
    ui.next.disabled = !loaded || currentPage >= pages - 1;
    ui.pageText.textContent = loaded ? (currentPage + 1) + ' / ' + pages : '';
  }

  function showType(id) {
    currentType = id === ALL || typeKnown(id) || groups[id] ? id : ALL;
    currentPage = 0;
    renderMenu();
    renderGrid();
  }

  function typeKnown(id) {
    for (var i = 0; i < types.length; i++) if (types[i].id === id) return true;
    return false;
  }

  function turn(step) {
    var target = currentPage + step;
    if (target < 0 || target >= pageCount()) return;
    currentPage = target;
    renderGrid();
  }

  // ---- loading from the core -------------------------------------------

  function loadTypes() {
    build();
    var doc = Core.getWareTypeList();
    if (!doc) return false;
    var list = doc.getElementsByTagName('type');
    types = [];
    for (var i = 0; i < list.length; i++) {
      types.push({ id: attr(list[i], 'id'), name: attr(list[i], 'name') });
    }
    typesLoaded = true;
    if (currentType !== ALL && !typeKnown(currentType)) currentType = ALL;
    currentPage = Math.min(currentPage, pageCount() - 1);
    renderMenu();
    renderGrid();
    return true;
  }

  // The wares of 1/0 in the order listed, null when the reply is broken. The
  // list runs to a megabyte: it is read from the text, and through a
  // document only when its elements are not of the one shape the core writes.
  function wareList() {
    var text = Core.callText('getWareList');
    if (!text) return null;
    var items = Xml.elements(text, 'Ware', WARE_ATTRIBUTES);
    if (!items) Core.fault();
    return items ? items.map(wareFrom) : null;
  }

  // The grid shows the wares as 1/0 lists them, by type; the owner's display
  // order ("普通商品排序") governs the handover form and the count sheets.
  function loadWares() {
    build();
    var all = wareList();
    if (!all) return false;
    var grouped = {};
    all.forEach(function (ware) {
      (grouped[ware.typeid] || (grouped[ware.typeid] = [])).push(ware);
    });
    grouped[ALL] = all;
    groups = grouped;
    loaded = true;
    currentPage = Math.min(currentPage, pageCount() - 1);
    renderGrid();
    repriceBasket(all);
    return true;
  }

  function loadTastes() {
    build();
    var doc = Core.getWareTaste();
    if (!doc) return false;
    var element = doc.getElementsByTagName('QueryTaste')[0];
    var text = element ? attr(element, 'taste') : '';
    tastes = [];
    text.split(',').forEach(function (name) {
      if (name !== '' && tastes.indexOf(name) < 0) tastes.push(name);
    });
    tastesLoaded = true;
    renderTastes();
    return true;
  }

  // ---- the basket ------------------------------------------------------

  function displayName(row) {
    return row.tastes.length ? row.name + '（' + row.tastes.join(',') + '）' : row.name;
  }

  function makeRow(row) {
    var el = make('li', 'basket-row');
    el.setAttribute('role', 'option');
    el.appendChild(make('span', 'row-name'));
    el.appendChild(make('span', 'row-price money'));
    el.appendChild(make('span', 'row-count'));
    row.el = el;
    fillRow(row);
    return el;
  }

  // A re-priced row shows its old price struck through above the new one; a
  // ware no longer sold says so in place of its price.
  function fillPrice(row) {
    var cell = row.el.children[1];
    cell.textContent = '';
    if (row.gone) {
      cell.appendChild(make('span', 'row-gone', '已下架'));
      cell.title = '该商品已下架或停售，请移除后结账';
      return;
    }
    if (row.was) cell.appendChild(make('s', 'row-was', row.was));
    cell.appendChild(document.createTextNode(row.price));
    cell.title = row.was ? '价格已变更：原价 ' + row.was + '，现价 ' + row.price : '';
  }

  function fillRow(row) {
    row.el.firstChild.textContent = displayName(row);
    row.el.firstChild.title = displayName(row);
    row.el.classList.toggle('is-repriced', !!row.was && !row.gone);
    row.el.classList.toggle('is-gone', !!row.gone);
    fillPrice(row);
    row.el.children[2].textContent = '×' + row.count;
  }

  // Ware button, search hit or scanned code: one more of it in the basket.
  // False when the ware cannot be chosen (its count is "0").
  function take(ware) {
    build();
    if (ware && typeof ware.getAttribute === 'function') ware = wareOf(ware);
    if (!ware || !takeable(ware)) return false;
    var row = byName[ware.name];
    if (row) {
      row.count += 1;
      fillRow(row);
    } else {
      var cents = typeof ware.cents === 'number' ? ware.cents : Money.cents(ware.price);
      row = {
        wareid: ware.id, name: ware.name, price: ware.price, cents: cents, count: 1, tastes: [], was: '', gone: false
      };
      rows.push(row);
      byName[row.name] = row;
      ui.list.appendChild(makeRow(row));
    }
    select(rows.indexOf(row));
    renderTotals();
    return true;
  }

  function select(index) {
    if (selected >= 0 && rows[selected]) {
      rows[selected].el.classList.remove('selected');
      rows[selected].el.setAttribute('aria-selected', 'false');
    }
    selected = index >= 0 && index < rows.length ? index : -1;
    if (selected >= 0) {
      var el = rows[selected].el;
      el.classList.add('selected');
      el.setAttribute('aria-selected', 'true');
      el.appendChild(ui.rowTools);
      scrollIntoList(el);
    } else if (ui.rowTools.parentNode) {
      ui.rowTools.parentNode.removeChild(ui.rowTools);
    }
    renderTastes();
    renderTools();
  }

  // Scrolls the list only as far as the row needs, without moving the page
  // (the list is the rows' offset parent: sales.css positions it).
  function scrollIntoList(el) {
    var list = ui.list;
    var top = el.offsetTop;
    if (top < list.scrollTop) list.scrollTop = top;
    else if (top + el.offsetHeight > list.scrollTop + list.clientHeight) {
      list.scrollTop = top + el.offsetHeight - list.clientHeight;
    }
  }

  function onListClick(event) {
    var el = event.target.closest('.basket-row');
    if (!el) return;
    for (var i = 0; i < rows.length; i++) {
      if (rows[i].el === el) {
        select(i);
        return;
      }
    }
  }

  function moveSelection(step) {
    if (!rows.length) return;
    var next = selected < 0 ? 0 : selected + step;
    if (next < 0 || next >= rows.length) return;
    select(next);
  }

  function plus() {
    if (selected < 0) return;
    var row = rows[selected];
    row.count += 1;
    fillRow(row);
    renderTotals();
  }

  // At 1 the row goes and the one before it is selected.
  function minus() {
    if (selected < 0) return;
    var row = rows[selected];
    if (row.count > 1) {
      row.count -= 1;
      fillRow(row);
      renderTotals();
      return;
    }
    var index = selected;
    selected = -1;
    rows.splice(index, 1);
    delete byName[row.name];
    if (ui.rowTools.parentNode === row.el) row.el.removeChild(ui.rowTools);
    ui.list.removeChild(row.el);
    select(rows.length ? Math.max(0, index - 1) : -1);
    renderTotals();
  }

  function totalCents() {
    var sum = 0;
    for (var i = 0; i < rows.length; i++) sum += rows[i].cents * rows[i].count;
    return sum;
  }

  function totalCount() {
    var sum = 0;
    for (var i = 0; i < rows.length; i++) sum += rows[i].count;
    return sum;
  }

  function renderTotals() {
    ui.totalCount.textContent = String(totalCount());
    ui.totalSum.textContent = Money.text(totalCents());
    var gone = goneNames();
    ui.pay.disabled = rows.length === 0 || gone.length > 0;
    ui.cancel.disabled = rows.length === 0;
    ui.notice.textContent = gone.length ? '已下架：' + gone.join('、') + '，请移除后结账'
      : repriced() ? '价格已按最新商品资料更新' : '';
    ui.notice.classList.toggle('is-bad', gone.length > 0);
    ui.notice.hidden = ui.notice.textContent === '';
    renderTools();
  }

  // ---- a reload of the wares reaches the basket ----------------------------

  function goneNames() {
    return rows.filter(function (row) { return row.gone; }).map(function (row) { return row.name; });
  }

  function repriced() {
    return rows.some(function (row) { return !!row.was; });
  }

  // One row against the ware of that id in the new list; true when it changed.
  function repriceRow(row, ware) {
    var gone = !ware;
    var changed = gone !== row.gone;
    row.gone = gone;
    if (ware && ware.cents !== row.cents) {
      if (!row.was) row.was = row.price;
      row.price = ware.price;
      row.cents = ware.cents;
      if (Money.cents(row.was) === row.cents) row.was = '';
      changed = true;
    }
    if (ware && ware.name !== row.name && !byName[ware.name]) {
      delete byName[row.name];
      row.name = ware.name;
      byName[row.name] = row;
      changed = true;
    }
    return changed;
  }

  // The catalogue changed under a sale in hand: every row takes its ware's
  // price of the new list, so that the figure shown and charged is the one the
  // sale stores. Changed rows stay marked until the basket is emptied.
  function repriceBasket(wares) {
    if (!rows.length) return;
    var byId = {};
    wares.forEach(function (ware) { byId[ware.id] = ware; });
    var changed = false;
    rows.forEach(function (row) {
      if (repriceRow(row, byId[row.wareid])) {
        fillRow(row);
        changed = true;
      }
    });
    if (!changed) return;
    renderTotals();
    watchers.forEach(function (fn) { fn(); });
  }

  function renderTools() {
    var none = selected < 0;
    ui.up.disabled = none || selected === 0;
    ui.down.disabled = none || selected === rows.length - 1;
    ui.plus.disabled = none;
    ui.minus.disabled = none;
  }

  // "整单取消", and the end of a paid sale.
  function clear() {
    build();
    rows = [];
    byName = {};
    selected = -1;
    if (ui.rowTools.parentNode) ui.rowTools.parentNode.removeChild(ui.rowTools);
    ui.list.textContent = '';
    showTastePanel(false);
    renderTastes();
    renderTotals();
  }

  // ---- tastes ------------------------------------------------------------

  function showTastePanel(show) {
    ui.tastePanel.hidden = !show;
    ui.tasteTab.setAttribute('aria-expanded', show ? 'true' : 'false');
    ui.tasteTab.classList.toggle('active', !!show);
    // The page loads the tastes on "cb-6-4"; a panel opened before any
    // pass told it to asks once itself.
    if (show && !tastesLoaded) loadTastes();
    else if (show) renderTastes();
  }

  function renderTastes() {
    if (!ui || ui.tastePanel.hidden) return;
    var panel = ui.tastePanel;
    var message = !tastes.length ? '请先至云平台中添加口味种类'
      : selected < 0 ? '请先在上方列表选择商品' : '';
    panel.classList.toggle('taste-message', message !== '');
    if (message) {
      panel.textContent = message;
      return;
    }
    var chosen = rows[selected].tastes;
    if (panel.getAttribute('data-tastes') !== tastes.join(',') || !panel.querySelector('.taste-btn')) {
      panel.textContent = '';
      tastes.forEach(function (name) {
        var item = button('taste-btn', name);
        item.setAttribute('data-taste', name);
        panel.appendChild(item);
      });
      panel.setAttribute('data-tastes', tastes.join(','));
    }
    var items = panel.querySelectorAll('.taste-btn');
    for (var i = 0; i < items.length; i++) {
      var on = chosen.indexOf(items[i].getAttribute('data-taste')) >= 0;
      items[i].setAttribute('aria-pressed', on ? 'true' : 'false');
    }
  }

  // Names stay in the order they were chosen; a second press takes one out.
  function toggleTaste(name) {
    if (selected < 0) return;
    var row = rows[selected];
    var at = row.tastes.indexOf(name);
    if (at >= 0) row.tastes.splice(at, 1);
    else row.tastes.push(name);
    fillRow(row);
    // The name may now take a second line.
    scrollIntoList(row.el);
    renderTastes();
  }

  // ---- what the other modules read ---------------------------------------

  // Copies, so that nobody changes the basket behind the screen's back.
  function rowsCopy() {
    return rows.map(function (row) {
      return {
        wareid: row.wareid, name: row.name, price: row.price, cents: row.cents, count: row.count,
        tastes: row.tastes.slice(), taste: row.tastes.join(','), was: row.was, gone: row.gone
      };
    });
  }

  return {
    init: build,
    loadTypes: loadTypes,
    loadWares: loadWares,
    loadTastes: loadTastes,
    take: take,
    rows: rowsCopy,
    totalCents: totalCents,
    clear: clear,
    showType: showType,
    turn: turn,
    selectRow: select,
    selectedIndex: function () { return selected; },
    // Names of the rows whose ware is no longer sold: no payment until removed.
    goneNames: goneNames,
    // fn() after a reload re-priced or marked rows of the basket.
    watch: function (fn) { watchers.push(fn); }
  };
})();

// The screen stands (empty, "正在加载数据..." in the grid) from the start, so
// that nothing moves when the catalogue arrives.
jQuery(function () {
  'use strict';
  if (document.getElementById('wareArea')) Sales.init();
});
