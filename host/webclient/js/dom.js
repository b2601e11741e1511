// Dom: the element builders every screen of the counter page uses. Plain
// DOM, no markup strings: texts go in as text. Loaded after the bridge and
// before every module; runs on the page's one thread.
(function (global) {
  'use strict';

  var BLOCK_ROWS = 50;          // rows of a long list made at a time
  var ROW_HEIGHT_GUESS = 45;    // px, for a list measured while hidden

  // A new element with an optional class and text.
  function make(tag, className, text) {
    var element = document.createElement(tag);
    if (className) element.className = className;
    if (text !== undefined) element.textContent = text;
    return element;
  }

  // A button that never submits a form, with an optional id.
  function button(className, text, id) {
    var element = make('button', className, text);
    element.type = 'button';
    if (id) element.id = id;
    return element;
  }

  // The `count` rows of a long list in `list`, made a block at a time as the
  // block comes within a screen of the view of `root`, its scrolling
  // ancestor: thousands of rows made and laid out at once kept a dialog from
  // showing for seconds. Each block is a table of its own (class
  // `tableClass`, whose fixed column widths keep the blocks in line); until
  // it is made, a block is an empty space as high as its rows.
  // `makeLine(index)` gives the row `index`. The first block is made at once
  // and gives the height of a row, so call this once the list shows. Gives
  // the function that stops the watching.
  function rowBlocks(list, root, count, tableClass, makeLine) {
    var blocks = [];
    for (var first = 0; first < count; first += BLOCK_ROWS) {
      var block = make('div', 'row-block');
      block.setAttribute('data-first', String(first));
      list.appendChild(block);
      blocks.push(block);
    }
    var rest = blocks.slice(1);
    var observer = null;
    function size(block) {
      return Math.min(BLOCK_ROWS, count - Number(block.getAttribute('data-first')));
    }
    function fill(block) {
      var from = Number(block.getAttribute('data-first'));
      var table = make('table', tableClass);
      var body = make('tbody');
      for (var i = from; i < from + size(block); i++) body.appendChild(makeLine(i));
      table.appendChild(body);
      block.appendChild(table);
      block.style.height = '';
      block.classList.add('is-filled');
    }
    if (blocks.length) fill(blocks[0]);
    var rowHeight = blocks.length ? blocks[0].offsetHeight / size(blocks[0]) : 0;
    rest.forEach(function (block) {
      block.style.height = (rowHeight || ROW_HEIGHT_GUESS) * size(block) + 'px';
    });
    if (rest.length && typeof IntersectionObserver !== 'function') rest.forEach(fill);
    else if (rest.length) {
      observer = new IntersectionObserver(function (entries) {
        entries.forEach(function (entry) {
          if (!entry.isIntersecting || entry.target.classList.contains('is-filled')) return;
          observer.unobserve(entry.target);
          fill(entry.target);
        });
      }, { root: root, rootMargin: '100% 0px' });
      rest.forEach(function (block) { observer.observe(block); });
    }
    return function stop() {
      if (observer) observer.disconnect();
      observer = null;
    };
  }

  global.Dom = { make: make, button: button, rowBlocks: rowBlocks };
})(window);
