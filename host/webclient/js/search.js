// Search: the search box of the sales screen (#searchBox in #searchArea),
// its result list, and scanned codes. Owned by the sales screen; page.js
// calls Search.focus() on key presses and Search.scanned(code) for "cb-10".
// Runs on the page's one thread; the 1/5 call is synchronous.
var Search = (function () {
  'use strict';

  var MIN_CHARS = 2;
  var MAX_HITS = 7;
  var KEY_UP = 'ArrowUp';
  var KEY_DOWN = 'ArrowDown';

  var box = null;
  var list = null;
  var hits = [];             // the wares listed, in reply order
  var chosen = -1;           // the selected hit
  var pressed = {};          // keys pressed while the box had the focus

  var make = Dom.make;
  var attr = Xml.attr;

  function build() {
    if (box) return true;
    box = document.getElementById('searchBox');
    var area = document.getElementById('searchArea');
    if (!box || !area) {
      box = null;
      return false;
    }
    list = make('ul', 'search-list');
    list.id = 'searchList';
    list.setAttribute('role', 'listbox');
    list.hidden = true;
    area.appendChild(list);
    box.setAttribute('role', 'combobox');
    box.setAttribute('aria-controls', 'searchList');
    box.setAttribute('aria-expanded', 'false');
    box.addEventListener('keydown', onKeyDown);
    box.addEventListener('keyup', onKeyUp);
    box.addEventListener('input', function () {
      if (box.value === '') close();
    });
    // A press on a hit must not take the focus from the box first.
    list.addEventListener('mousedown', function (event) { event.preventDefault(); });
    list.addEventListener('click', function (event) {
      var item = event.target.closest('.search-hit');
      if (!item) return;
      chosen = Number(item.getAttribute('data-hit'));
      takeChosen();
    });
    // Only a key pressed in the box counts when it is released there: the
    // Escape that closes the payment dialog comes up here, and must not
    // search. Captured after page.js has put the focus into the box.
    document.addEventListener('keydown', function (event) {
      if (document.activeElement === box) pressed[event.code || event.key] = true;
    }, true);
    document.addEventListener('mousedown', function (event) {
      if (isOpen() && !area.contains(event.target)) close();
    }, true);
    return true;
  }

  function isOpen() {
    return !!list && !list.hidden;
  }

  function close() {
    if (!list) return;
    list.hidden = true;
    box.setAttribute('aria-expanded', 'false');
  }

  // 1/5 by first letters (the core looks the same text up as a barcode too);
  // null when the core gave no answer (it has shown "未知异常" then).
  function query(text) {
    var doc = Core.queryWare('<QueryWare byfirstchar="' + Xml.quote(text) + '" bybarcode=""/>');
    if (!doc) return null;
    var wares = doc.getElementsByTagName('Ware');
    var found = [];
    for (var i = 0; i < wares.length && found.length < MAX_HITS; i++) {
      var price = attr(wares[i], 'price');
      found.push({
        id: attr(wares[i], 'id'), typeid: attr(wares[i], 'typeid'), name: attr(wares[i], 'name'),
        count: attr(wares[i], 'count'), price: price, cents: Money.cents(price)
      });
    }
    return found;
  }

  // Searches the box's text and shows what it found; the hits.
  function search() {
    if (!build()) return [];
    var text = box.value;
    if (text.length < MIN_CHARS) {
      close();
      return [];
    }
    var found = query(text);
    hits = found || [];
    chosen = hits.length ? 0 : -1;
    render();
    return hits;
  }

  function render() {
    list.textContent = '';
    if (!hits.length) {
      close();
      return;
    }
    for (var i = 0; i < hits.length; i++) {
      var item = make('li', 'search-hit');
      item.setAttribute('role', 'option');
      item.setAttribute('data-hit', String(i));
      if (hits[i].count === '0') {
        item.classList.add('search-out');
        item.setAttribute('aria-disabled', 'true');
      }
      item.appendChild(make('span', 'hit-name', hits[i].name));
      item.appendChild(make('span', 'hit-price money', hits[i].price));
      list.appendChild(item);
    }
    list.hidden = false;
    box.setAttribute('aria-expanded', 'true');
    mark();
  }

  function mark() {
    var items = list.children;
    for (var i = 0; i < items.length; i++) {
      var on = i === chosen;
      items[i].classList.toggle('selected', on);
      items[i].setAttribute('aria-selected', on ? 'true' : 'false');
    }
  }

  function move(step) {
    if (!hits.length) return;
    chosen = (chosen + step + hits.length) % hits.length;
    mark();
  }

  // Takes the selected hit and closes the list; a hit whose count is "0"
  // stays listed and is not taken.
  function takeChosen() {
    var ware = hits[chosen];
    if (!ware || ware.count === '0') return false;
    close();
    Sales.take(ware);
    box.select();
    return true;
  }

  function onKeyDown(event) {
    if (event.isComposing) return;
    var key = event.key;
    if (key === KEY_UP || key === KEY_DOWN) {
      if (isOpen()) {
        event.preventDefault();
        move(key === KEY_UP ? -1 : 1);
      }
      return;
    }
    if (key === 'Enter' && !event.ctrlKey && !event.altKey && !event.metaKey) {
      event.preventDefault();
      if (isOpen()) takeChosen();
      else search();
      return;
    }
    // Codes and first letters have no spaces: Space asks again instead.
    if (key === ' ') {
      event.preventDefault();
      if (!isOpen()) search();
    }
  }

  function onKeyUp(event) {
    var id = event.code || event.key;
    if (!pressed[id]) return;
    delete pressed[id];
    if (event.isComposing) return;
    var key = event.key;
    if (key === KEY_UP || key === KEY_DOWN || key === 'Enter' || key === ' ') return;
    // Modifier releases of a shortcut are no edit of the text.
    if (key === 'Control' || key === 'Shift' || key === 'Alt' || key === 'Meta') return;
    if (box.value === '') {
      close();
      return;
    }
    search();
  }

  // "cb-10": the code goes into the box, is searched, and its first hit is
  // taken at once unless its count is "0". Ignored behind a modal layer.
  function scanned(code) {
    if (!build()) return false;
    if (Page.modalShown()) return false;
    box.value = String(code);
    var found = search();
    if (!found.length || found[0].count === '0') return false;
    chosen = 0;
    return takeChosen();
  }

  function focus() {
    if (build()) box.focus();
  }

  return {
    init: build,
    focus: focus,
    scanned: scanned,
    search: search,
    close: close,
    isOpen: isOpen
  };
})();

jQuery(function () {
  'use strict';
  Search.init();
});
