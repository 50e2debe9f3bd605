/*
 * Holds two scripts as string constants for the page to embed. The main one runs at once as a
 * closed function: it creates a dygraphs plot for each entry of K.plots, then the heat map if
 * K.heat is there. Each plot's first draw and the heat map's are counted by mark(), which sets the
 * data-report attributes on the root element when the count reaches the total. Later redraws go to
 * follow() instead, which hands the new time range to the other plots and the heat map. The page's
 * elements, K and dygraphs must exist before the main script runs.
 */
#pragma once
// The report page's own script: draws the time plots with dygraphs, keeps
// their time axes in step, draws the C/N0 heat map, and marks the page once
// everything has drawn. It reads the data object K that the page defines.
namespace kestrin::report {

// Runs before anything else on the page, so that an error in any later
// script leaves its mark.
constexpr const char* page_error_hook =
    "window.onerror=function(m){document.documentElement.setAttribute("
    "'data-report-error',String(m));};";

// The syncing flag matters because updateOptions redraws a plot, which calls follow() again. The
// heat map comes after the plots since it takes its left edge and width from the first one. Its
// rows hold one character per column: '.' is untracked, else the index in ALPHA, 0 to 63, hence 64
// colours. A value halfway between lo and hi gives f = 2, the middle stop. A pixel covering
// several columns shows their strongest value, so short peaks survive. With nothing to draw, drawn
// starts at -1 so that mark() reaches the total of 0.
constexpr const char* page_script = R"js((function () {
  'use strict';
  var root = document.documentElement, started = performance.now();
  var EPOCH = 315964800;  // the GPS epoch in Unix seconds; plots show GPS time
  var graphs = [], heat = null, syncing = false, drawn = 0;
  var total = K.plots.length + (K.heat ? 1 : 0);
  function mark() {
    drawn += 1;
    if (drawn !== total) return;
    // Milliseconds from navigation start, and those spent drawing.
    root.setAttribute('data-report-ms', String(Math.round(performance.now())));
    root.setAttribute('data-report-draw-ms', String(Math.round(performance.now() - started)));
    // Axis labels cut by their boxes, for a look from outside (tests).
    var cut = 0;
    document.querySelectorAll('.dygraph-axis-label').forEach(function (l) {
      if (l.scrollWidth > l.clientWidth + 1) cut += 1;
    });
    root.setAttribute('data-report-cut-labels', String(cut));
    root.setAttribute('data-report-state', 'drawn ' + drawn);
  }
  function ms(x) { return (EPOCH + K.base + x) * 1000; }
  // Time axis labels over days each carry their date ("01-06 12:00", a
  // whole date at midnight); within a day they are dygraphs' own.
  function dayLabel(d) {
    var iso = d.toISOString();
    return iso.substr(11, 5) === '00:00' ? iso.substr(0, 10) : iso.substr(5, 5) + ' ' + iso.substr(11, 5);
  }
  function follow(src) {
    if (syncing) return;
    syncing = true;
    var r = src.xAxisRange();
    graphs.forEach(function (g) { if (g !== src) g.updateOptions({dateWindow: r}); });
    if (heat) heat(r);
    syncing = false;
  }
  K.plots.forEach(function (p) {
    var el = document.getElementById(p.id);
    var rows = p.data.map(function (r) { r[0] = new Date(ms(r[0])); return r; });
    var series = {};
    p.labels.forEach(function (l, i) {
      if (i > 0) series[l] = {axis: p.y2[i - 1] ? 'y2' : 'y', stepPlot: !!p.step[i - 1]};
    });
    var opts = {
      labels: p.labels, series: series, labelsUTC: true, ylabel: p.ylabel,
      legend: 'always', labelsDiv: document.getElementById(p.id + '-legend'),
      strokeWidth: 1.2, connectSeparatedPoints: !!p.connect, animatedZooms: false,
      colors: p.colors || ['#1f77b4', '#d62728', '#2ca02c', '#9467bd'],
      drawCallback: function (g, initial) {
        if (initial) {
          if (el.querySelector('canvas')) mark();
        } else {
          follow(g);
        }
      }
    };
    // Same plot-area edges in every plot, so the time axes line up.
    opts.axes = {y: {axisLabelWidth: 64}};
    // Each label is a box of axisLabelWidth that cuts what does not fit:
    // dygraphs' 50 px cut "21:19:30" to "21:19:3" and half a digit.
    opts.axes.x = K.days ? {axisLabelFormatter: dayLabel, axisLabelWidth: 84, pixelsPerLabel: 110}
                         : {axisLabelWidth: 72, pixelsPerLabel: 90};
    if (p.yrange) opts.axes.y.valueRange = p.yrange;
    // Temperature plateaus as light bands behind the lines.
    if (K.bands && K.bands.length) {
      opts.underlayCallback = function (ctx, area, g) {
        ctx.save();
        ctx.fillStyle = 'rgba(255, 152, 0, 0.18)';
        K.bands.forEach(function (b) {
          var l = Math.max(area.x, g.toDomXCoord(ms(b[0])));
          var r = Math.min(area.x + area.w, g.toDomXCoord(ms(b[1])));
          if (r > l) ctx.fillRect(l, area.y, Math.max(1, r - l), area.h);
        });
        ctx.restore();
      };
    }
    if (p.y2label) {
      opts.y2label = p.y2label;
      opts.axes.y2 = {drawGrid: false, independentTicks: true, axisLabelWidth: 64};
      if (p.y2range) opts.axes.y2.valueRange = p.y2range;
    } else {
      opts.rightGap = 64 + 20;
    }
    graphs.push(new Dygraph(el, rows, opts));
  });
  if (K.heat) {
    var H = K.heat, canvas = document.getElementById('heat');
    var ALPHA = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/';
    var grid = H.rows.map(function (s) {
      var a = new Int8Array(s.length);
      for (var i = 0; i < s.length; i++) a[i] = s.charAt(i) === '.' ? -1 : ALPHA.indexOf(s.charAt(i));
      return a;
    });
    var stops = [[68, 1, 84], [59, 82, 139], [33, 145, 140], [94, 201, 98], [253, 231, 37]];
    // Colour of each C/N0 value, RGB.
    var table = [];
    for (var v = 0; v < 64; v++) {
      var f = Math.min(1, Math.max(0, (v - H.lo) / (H.hi - H.lo))) * (stops.length - 1);
      var s0 = Math.min(stops.length - 2, Math.floor(f)), u = f - s0;
      table.push([0, 1, 2].map(function (k) {
        return Math.round(stops[s0][k] + (stops[s0 + 1][k] - stops[s0][k]) * u);
      }));
    }
    var untracked = [238, 238, 238];
    var full = [ms(H.t0), ms(H.t1)];
    heat = function (r) {
      r = r || full;
      var dpr = window.devicePixelRatio || 1, rowH = 7, top = 4, bottom = 18;
      var cssW = canvas.clientWidth || 800, cssH = top + H.prns * rowH + bottom;
      // Columns under the time plots' own plot area.
      var area = graphs.length ? graphs[0].getArea() : {x: 44, w: cssW - 52};
      var left = area.x, w = Math.max(1, Math.round(area.w));
      canvas.style.height = cssH + 'px';
      canvas.width = Math.round(cssW * dpr);
      canvas.height = Math.round(cssH * dpr);
      var c = canvas.getContext('2d');
      // The cells go straight into the pixels: one pass, no path per cell.
      var img = c.createImageData(canvas.width, canvas.height), d = img.data;
      d.fill(255);
      var x0 = Math.round(left * dpr), pw = Math.min(canvas.width - x0, Math.round(w * dpr));
      var span = full[1] - full[0], n = H.columns, from = new Int32Array(pw), to = new Int32Array(pw);
      for (var px = 0; px < pw; px++) {
        var a = r[0] + (r[1] - r[0]) * px / pw, b = r[0] + (r[1] - r[0]) * (px + 1) / pw;
        from[px] = 0;
        to[px] = b < full[0] || a > full[1] ? 0 : n;
        if (span > 0 && to[px] > 0) {
          from[px] = Math.max(0, Math.min(n - 1, Math.floor((a - full[0]) / span * n)));
          to[px] = Math.max(from[px] + 1, Math.min(n, Math.ceil((b - full[0]) / span * n)));
        }
      }
      for (var p = 1; p <= H.prns; p++) {
        var row = grid[p - 1];
        var y0 = Math.round((top + (p - 1) * rowH) * dpr), y1 = Math.round((top + p * rowH - 1) * dpr);
        for (px = 0; px < pw; px++) {
          if (to[px] === 0) continue;
          var best = -1;
          for (var k = from[px]; k < to[px]; k++) if (row[k] > best) best = row[k];
          var rgb = best < 0 ? untracked : table[best];
          for (var y = y0; y < y1; y++) {
            var o = (y * canvas.width + x0 + px) * 4;
            d[o] = rgb[0];
            d[o + 1] = rgb[1];
            d[o + 2] = rgb[2];
          }
        }
      }
      c.putImageData(img, 0, 0);
      c.setTransform(dpr, 0, 0, dpr, 0, 0);
      c.font = '10px sans-serif';
      c.fillStyle = '#333';
      c.textAlign = 'right';
      c.textBaseline = 'middle';
      for (p = 1; p <= H.prns; p++) {
        if (p === 1 || p % 4 === 0) c.fillText(String(p), left - 4, top + (p - 0.5) * rowH);
      }
      c.textBaseline = 'top';
      var labels = [];
      for (var i = 0; i <= 4; i++) {
        var t = new Date(r[0] + (r[1] - r[0]) * i / 4);
        var text = K.days ? t.toISOString().substr(0, 16).replace('T', ' ') : t.toISOString().substr(11, 8);
        c.textAlign = i === 0 ? 'left' : i === 4 ? 'right' : 'center';
        c.fillText(text, left + w * i / 4, top + H.prns * rowH + 4);
        labels.push(text);
      }
      // What the axis says, for a look from outside the canvas.
      canvas.setAttribute('data-axis', labels.join(' | '));
    };
    heat(null);
    mark();
    window.addEventListener('resize', function () {
      heat(graphs.length ? graphs[0].xAxisRange() : null);
    });
  }
  // For a look from the browser's console (and the browser test).
  window.kestrinPlots = graphs;
  // Printed, the plots take the page's width (A4 landscape, see the style)
  // and go back to the window's width afterwards.
  var fit = function (width) {
    graphs.forEach(function (g, i) {
      document.getElementById(K.plots[i].id).style.width = width ? width + 'px' : '';
      g.resize();
    });
    if (heat) {
      document.getElementById('heat').style.width = width ? width + 'px' : '';
      heat(graphs.length ? graphs[0].xAxisRange() : null);
    }
  };
  // Chromium prints what a canvas draws after a reset in beforeprint from a
  // recording of its own, and that recording of dygraphs' drawing came out
  // empty (the printed plots were blank): one pixel read and written back
  // makes it print the canvas's pixels instead.
  window.addEventListener('beforeprint', function () {
    fit(1000);
    document.querySelectorAll('.plot canvas').forEach(function (c) {
      var x = c.getContext('2d');
      x.putImageData(x.getImageData(0, 0, 1, 1), 0, 0);
    });
  });
  window.addEventListener('afterprint', function () { fit(0); });
  if (total === 0) {
    drawn = -1;
    mark();
  }
})();
)js";

}  // namespace kestrin::report
