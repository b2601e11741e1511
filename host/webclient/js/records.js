// Records: the sales records screen ("销售记录"). The filters with the date
// and time picker (jQuery UI with the timepicker addon), the sales query 4/0
// and its table from "cb-1-6", undoing one sold unit with 4/1, and a summary
// line with a bar chart of takings per hour (Chart.js) over the listed rows.
// Owned by the records screen; opened from the status bar through
// Page.registerScreen. Built into #dialogMount; the page's one thread.
var Records = (function ($) {
  'use strict';

  var SCREEN = 'salesRecords';
  var TIME_FORMAT = 'HH:mm:ss';     // with the date: "yyyy-MM-dd HH:mm:ss"
  var HOUR = 3600;
  var MIN_BARS = 8;                 // a short shift still shows the hours before it
  var MAX_BARS = 48;                // the core lists at most 48 hours

  var T = {
    title: '销售记录',
    loading: '正在加载数据...',
    confirmUndo: '确定要撤销该商品的销售记录吗？',
    undone: '操作成功！',
    undoFailed: '操作失败！',
    undo: '撤销',
    cancelled: '已撤销',
    all: '全部',
    query: '查 询',
    close: '关闭',
    badTime: '销售时间格式应为 yyyy-MM-dd HH:mm:ss',
    queryFailed: '查询失败！',
    empty: '没有符合条件的销售记录',
    chartTitle: '每小时销售额'
  };

  var COLUMNS = [
    ['单号', 'col-id'], ['销售时间', 'col-time'], ['分类', 'col-type'], ['商品名称', 'col-name'],
    ['金额', 'col-price'], ['备注', 'col-remark'], ['收银员', 'col-cashier'], ['操作', 'col-action']
  ];

  var ui = null;
  var rows = [];       // the listed sales: { id, time, seconds, type, name, count, cents, remark, cashier, enabled, timeout }
  var chart = null;

  // ---- building ---------------------------------------------------------------

  var make = Dom.make;
  var button = Dom.button;

  function input(id, className) {
    var element = make('input', className || 'rec-input');
    element.id = id;
    element.type = 'text';
    element.autocomplete = 'off';
    element.spellcheck = false;
    return element;
  }

  function field(label, control, className) {
    var box = make('label', 'rec-field' + (className ? ' ' + className : ''));
    box.appendChild(make('span', 'rec-label', label));
    box.appendChild(control);
    return box;
  }

  function buildFilters() {
    var bar = make('div', 'rec-filters');
    ui.id = input('recId');
    ui.id.maxLength = 64;
    ui.start = input('recStart', 'rec-input rec-time');
    ui.end = input('recEnd', 'rec-input rec-time');
    ui.start.placeholder = ui.end.placeholder = 'yyyy-MM-dd HH:mm:ss';
    ui.ware = input('recWare');
    ui.ware.maxLength = 64;
    ui.type = make('select', 'rec-input rec-select');
    ui.type.id = 'recType';
    ui.cashier = input('recCashier');
    ui.cashier.maxLength = 64;
    ui.query = button('btn btn-primary rec-query', T.query);
    ui.query.id = 'recQuery';

    var times = make('div', 'rec-field rec-times');
    times.appendChild(make('span', 'rec-label', '销售时间'));
    var pair = make('span', 'rec-pair');
    pair.appendChild(ui.start);
    pair.appendChild(make('span', 'rec-to', '至'));
    pair.appendChild(ui.end);
    times.appendChild(pair);

    bar.appendChild(field('单号', ui.id));
    bar.appendChild(times);
    bar.appendChild(field('商品名称', ui.ware));
    bar.appendChild(field('分类', ui.type));
    bar.appendChild(field('收银员', ui.cashier));
    bar.appendChild(ui.query);
    return bar;
  }

  function buildOverview() {
    var box = make('div', 'rec-overview');
    var summary = make('div', 'rec-summary');
    ui.sumRows = make('span', 'rec-figure');
    ui.sumUnits = make('span', 'rec-figure');
    ui.sumTakings = make('span', 'rec-figure rec-takings money');
    ui.sumCancelled = make('span', 'rec-figure');
    [['记录', ui.sumRows, '条'], ['售出', ui.sumUnits, '件'], ['实收', ui.sumTakings, '元'],
      ['已撤销', ui.sumCancelled, '件']].forEach(function (part) {
      var item = make('div', 'rec-sum-item');
      item.appendChild(make('span', 'rec-sum-label', part[0]));
      item.appendChild(part[1]);
      item.appendChild(make('span', 'rec-sum-unit', part[2]));
      summary.appendChild(item);
    });
    ui.summary = summary;
    var chartBox = make('div', 'rec-chart');
    chartBox.appendChild(make('div', 'rec-chart-title', T.chartTitle));
    var canvasBox = make('div', 'rec-chart-canvas');
    ui.canvas = make('canvas');
    ui.canvas.id = 'recChart';
    canvasBox.appendChild(ui.canvas);
    chartBox.appendChild(canvasBox);
    box.appendChild(summary);
    box.appendChild(chartBox);
    return box;
  }

  function buildTable() {
    var scroller = make('div', 'rec-rows');
    var table = make('table', 'rec-table');
    var head = make('thead');
    var line = make('tr');
    COLUMNS.forEach(function (column) {
      line.appendChild(make('th', column[1], column[0]));
    });
    head.appendChild(line);
    ui.body = make('tbody');
    table.appendChild(head);
    table.appendChild(ui.body);
    scroller.appendChild(table);
    ui.empty = make('div', 'rec-empty', T.empty);
    ui.empty.hidden = true;
    scroller.appendChild(ui.empty);
    return scroller;
  }

  function build() {
    if (ui) return ui;
    var mount = document.getElementById('dialogMount');
    if (!mount) throw new Error('Records: the page has no #dialogMount');
    ui = {};
    var dialog = make('section', 'dialog dialog-records');
    dialog.id = 'recordsDialog';
    dialog.setAttribute('aria-label', T.title);
    var head = make('div', 'dialog-head');
    head.appendChild(make('span', 'dialog-title', T.title));
    ui.x = button('dialog-x', '\u2715');
    ui.x.title = T.close;
    dialog.appendChild(head);
    dialog.appendChild(ui.x);
    var body = make('div', 'rec-body');
    body.appendChild(buildFilters());
    body.appendChild(buildOverview());
    body.appendChild(buildTable());
    dialog.appendChild(body);
    var foot = make('div', 'dialog-foot');
    ui.close = button('btn', T.close);
    foot.appendChild(ui.close);
    dialog.appendChild(foot);
    mount.appendChild(dialog);
    ui.dialog = dialog;
    bind();
    setUpPickers();
    return ui;
  }

  function bind() {
    ui.query.addEventListener('click', query);
    ui.close.addEventListener('click', close);
    ui.x.addEventListener('click', close);
    ui.body.addEventListener('click', function (event) {
      var link = event.target.closest('.rec-undo');
      if (link) askUndo(Number(link.getAttribute('data-row')));
    });
    ui.dialog.addEventListener('keydown', function (event) {
      if (event.key !== 'Enter' || !event.target.closest('.rec-filters')) return;
      if (event.target.tagName === 'BUTTON') return;
      event.preventDefault();
      hidePickers();
      query();
    });
    // Escape closes the picker first, the screen only when no picker is shown.
    document.addEventListener('keydown', function (event) {
      if (event.key !== 'Escape' || Page.openScreen !== SCREEN || upperShown()) return;
      if (pickerShown()) hidePickers();
      else close();
    }, true);
  }

  // ---- the date and time picker -------------------------------------------------------

  function pickerOptions() {
    return {
      dateFormat: 'yy-mm-dd',
      showAnim: '',
      timeFormat: TIME_FORMAT,
      showSecond: true,
      controlType: 'select',
      oneLine: true,
      firstDay: 1,
      showMonthAfterYear: true,
      yearSuffix: '年',
      monthNames: ['一月', '二月', '三月', '四月', '五月', '六月', '七月', '八月', '九月', '十月', '十一月', '十二月'],
      monthNamesShort: ['一月', '二月', '三月', '四月', '五月', '六月', '七月', '八月', '九月', '十月', '十一月', '十二月'],
      dayNames: ['星期日', '星期一', '星期二', '星期三', '星期四', '星期五', '星期六'],
      dayNamesShort: ['周日', '周一', '周二', '周三', '周四', '周五', '周六'],
      dayNamesMin: ['日', '一', '二', '三', '四', '五', '六'],
      prevText: '上月',
      nextText: '下月',
      currentText: '现在',
      closeText: '确定',
      timeOnlyTitle: '选择时间',
      timeText: '时间',
      hourText: '时',
      minuteText: '分',
      secondText: '秒',
      showButtonPanel: true
    };
  }

  function setUpPickers() {
    if (!$.fn.datetimepicker) return;
    $(ui.start).datetimepicker(pickerOptions());
    $(ui.end).datetimepicker(pickerOptions());
  }

  function pickerShown() {
    return $('#ui-datepicker-div').is(':visible');
  }

  function hidePickers() {
    if (!$.fn.datetimepicker) return;
    $(ui.start).datetimepicker('hide');
    $(ui.end).datetimepicker('hide');
  }

  function upperShown() {
    var layer = document.getElementById('upperLayer');
    return !!(layer && layer.classList.contains('is-open'));
  }

  // ---- the query -----------------------------------------------------------------------

  // '' for an empty field, the Unix seconds as text, or null for a text that
  // is no date (nothing is sent then).
  function timeParam(element) {
    var text = element.value.trim();
    if (!text) return '';
    var seconds = $.myTime.DateToUnix(text);
    return isFinite(seconds) ? String(seconds) : null;
  }

  function loadTypes() {
    var chosen = ui.type.value;
    var doc = Core.getWareTypeList();
    while (ui.type.firstChild) ui.type.removeChild(ui.type.firstChild);
    var all = make('option', '', T.all);
    all.value = '';
    ui.type.appendChild(all);
    Xml.all(doc, 'type').forEach(function (type) {
      var name = Xml.attr(type, 'name');
      var option = make('option', '', name);
      option.value = name;
      ui.type.appendChild(option);
    });
    ui.type.value = chosen;
    if (ui.type.value !== chosen) ui.type.value = '';
  }

  function query() {
    var start = timeParam(ui.start);
    var end = timeParam(ui.end);
    if (start === null || end === null) {
      Page.tips('error', T.badTime);
      return;
    }
    var param = Xml.element('QuerySales', {
      id: ui.id.value.trim(),
      starttime: start,
      endtime: end,
      warename: ui.ware.value.trim(),
      waretype: ui.type.value,
      cashier: ui.cashier.value.trim()
    });
    Page.tips('info', T.loading);
    var reply = Core.querySales(param);
    if (!reply) return;
    if (!Xml.ok(reply)) {
      closeLoading();
      Page.tips('error', T.queryFailed);
    }
  }

  function closeLoading() {
    var tips = document.getElementById('tipsDialog');
    if (tips && tips.classList.contains('is-open') && tips.classList.contains('tips-info')) Page.closeTips();
  }

  function record(item) {
    var count = parseInt(Xml.attr(item, 'count'), 10);
    var time = Xml.attr(item, 'time');
    return {
      id: Xml.attr(item, 'id'),
      time: time,
      seconds: $.myTime.DateToUnix(time),
      type: Xml.attr(item, 'waretype'),
      name: Xml.attr(item, 'warename'),
      count: isFinite(count) ? count : 1,
      price: Xml.attr(item, 'price'),
      cents: Money.cents(Xml.attr(item, 'price')),
      remark: Xml.attr(item, 'remark'),
      cashier: Xml.attr(item, 'cashier'),
      enabled: Xml.attr(item, 'bEnable') === '1',
      timeout: Xml.attr(item, 'istimeout') === '1'
    };
  }

  // "cb-1-6": the listed sales, newest first.
  function onSales(doc) {
    closeLoading();
    if (!ui) return;
    rows = Xml.all(Xml.first(doc, 'Sales'), 'Item').map(record);
    render();
  }

  // ---- the table, the summary and the chart -----------------------------------------------

  function cell(text, className) {
    return make('td', className, text);
  }

  function fillRow(line, row, index) {
    while (line.firstChild) line.removeChild(line.firstChild);
    line.className = row.enabled ? 'rec-row' : 'rec-row rec-cancelled';
    line.appendChild(cell(row.id, 'col-id'));
    line.appendChild(cell(row.time, 'col-time'));
    line.appendChild(cell(row.type, 'col-type'));
    line.appendChild(cell(row.name, 'col-name'));
    line.appendChild(cell(row.enabled ? row.price : '0', 'col-price money'));
    line.appendChild(cell(row.remark, 'col-remark'));
    line.appendChild(cell(row.cashier, 'col-cashier'));
    var action = cell('', 'col-action');
    if (!row.enabled) {
      action.appendChild(make('span', 'rec-done', T.cancelled));
    } else if (!row.timeout) {
      var link = button('rec-undo', T.undo);
      link.setAttribute('data-row', String(index));
      action.appendChild(link);
    }
    line.appendChild(action);
  }

  function render() {
    var list = document.createDocumentFragment();
    rows.forEach(function (row, index) {
      var line = make('tr');
      fillRow(line, row, index);
      list.appendChild(line);
    });
    while (ui.body.firstChild) ui.body.removeChild(ui.body.firstChild);
    ui.body.appendChild(list);
    ui.empty.hidden = rows.length > 0;
    ui.body.parentNode.parentNode.scrollTop = 0;
    summarise();
  }

  function valid(row) {
    return row.enabled && row.count > 0 && isFinite(row.cents);
  }

  function summarise() {
    var units = 0;
    var takings = 0;
    var cancelled = 0;
    rows.forEach(function (row) {
      if (!row.enabled) cancelled += 1;
      if (!valid(row)) return;
      units += row.count;
      takings += row.cents * row.count;
    });
    ui.sumRows.textContent = String(rows.length);
    ui.sumUnits.textContent = String(units);
    ui.sumTakings.textContent = Money.text(takings);
    ui.sumCancelled.textContent = String(cancelled);
    drawChart();
  }

  function two(n) {
    return n < 10 ? '0' + n : String(n);
  }

  // Takings of the valid rows per hour, from the first hour with a sale to the
  // last (at least MIN_BARS hours, at most MAX_BARS); labels "HH:00", with the
  // day when the hours cross midnight.
  function hourly() {
    var hours = {};
    var first = Infinity;
    var last = -Infinity;
    rows.forEach(function (row) {
      if (!valid(row) || !isFinite(row.seconds)) return;
      var hour = Math.floor(row.seconds / HOUR) * HOUR;
      hours[hour] = (hours[hour] || 0) + row.cents * row.count;
      first = Math.min(first, hour);
      last = Math.max(last, hour);
    });
    if (!isFinite(last)) {
      last = Math.floor($.myTime.CurTime() / HOUR) * HOUR;
      first = last;
    }
    first = Math.max(Math.min(first, last - (MIN_BARS - 1) * HOUR), last - (MAX_BARS - 1) * HOUR);
    var oneDay = new Date(first * 1000).getDate() === new Date(last * 1000).getDate() && last - first < 86400;
    var labels = [];
    var cents = [];
    for (var hour = first; hour <= last; hour += HOUR) {
      var d = new Date(hour * 1000);
      var label = two(d.getHours()) + ':00';
      labels.push(oneDay ? label : two(d.getMonth() + 1) + '-' + two(d.getDate()) + ' ' + label);
      cents.push(hours[hour] || 0);
    }
    return { labels: labels, cents: cents };
  }

  function chartColour(name, fallback) {
    var value = getComputedStyle(document.documentElement).getPropertyValue(name).trim();
    return value || fallback;
  }

  function drawChart() {
    var data = hourly();
    ui.hourly = data;
    if (typeof window.Chart !== 'function') return;
    var yuan = data.cents.map(function (c) { return c / 100; });
    if (chart) {
      chart.data.labels = data.labels;
      chart.data.datasets[0].data = yuan;
      chart.$cents = data.cents;
      chart.update();
      return;
    }
    chart = new window.Chart(ui.canvas.getContext('2d'), {
      type: 'bar',
      data: {
        labels: data.labels,
        datasets: [{
          data: yuan,
          backgroundColor: chartColour('--accent', '#c2410c'),
          borderRadius: 3,
          maxBarThickness: 28
        }]
      },
      options: {
        animation: false,
        responsive: true,
        maintainAspectRatio: false,
        plugins: {
          legend: { display: false },
          tooltip: {
            callbacks: {
              label: function (context) {
                return ' ' + Money.text(chart.$cents[context.dataIndex]) + ' 元';
              }
            }
          }
        },
        scales: {
          x: { grid: { display: false }, ticks: { font: { size: 12 }, maxRotation: 0, autoSkip: true } },
          y: { beginAtZero: true, ticks: { font: { size: 12 }, precision: 0 } }
        }
      }
    });
    chart.$cents = data.cents;
  }

  // ---- undo ---------------------------------------------------------------------------------

  function askUndo(index) {
    var row = rows[index];
    if (!row || !row.enabled) return;
    Page.confirm(T.confirmUndo, function () { undo(row); });
  }

  // The row itself, not its place: a query may have refilled the table while
  // the question was open.
  function undo(row) {
    var reply = Core.disableSales(Xml.element('DisableSales', { id: row.id }));
    if (!reply) return;
    if (!Xml.ok(reply)) {
      Page.tips('error', T.undoFailed);
      return;
    }
    row.enabled = false;
    var index = rows.indexOf(row);
    if (index >= 0) fillRow(ui.body.rows[index], row, index);
    summarise();
    Page.tips('succ', T.undone);
  }

  // ---- opening and closing ------------------------------------------------------------------------

  // Every opening starts from empty filters: the last 48 hours, everything.
  function clearFilters() {
    [ui.id, ui.start, ui.end, ui.ware, ui.cashier].forEach(function (element) { element.value = ''; });
    ui.type.value = '';
  }

  function open() {
    build();
    if (Page.openScreen === SCREEN) return;
    Page.openScreen = SCREEN;
    clearFilters();
    loadTypes();
    Page.openDialog(ui.dialog);
    if (chart) chart.resize();
    else drawChart();
    query();
  }

  function close() {
    if (!ui || Page.openScreen !== SCREEN) return;
    hidePickers();
    Page.closeDialog(ui.dialog);
    Page.openScreen = '';
  }

  Core.on(Core.codes.querySales, onSales);
  Page.registerScreen(SCREEN, open);

  return {
    open: open,
    close: close,
    query: query,
    // For tests and the screen's own summary: the listed rows as shown.
    rows: function () { return rows.slice(); },
    hourly: function () { return ui && ui.hourly ? ui.hourly : null; }
  };
})(jQuery);
