// Dom: the two element builders every screen of the counter page uses. Plain
// DOM, no markup strings: texts go in as text. Loaded after the bridge and
// before every module; runs on the page's one thread.
(function (global) {
  'use strict';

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

  global.Dom = { make: make, button: button };
})(window);
