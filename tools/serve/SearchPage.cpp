/*
 * Builds the search page as one HTML document with its style and script inline, so the browser
 * needs no further files to start it. Only the title varies between calls; the part data arrives
 * afterwards, when the script fetches the summary and the groups as JSON. A click on a table row
 * and a dropped or chosen file then lead to the same end: a request whose reply passes through the
 * script's answerOf and is drawn by showHits into the results section, replacing what stood there.
 * The request paths start at the root, so the page has to come from the server that answers them.
 */
#include "tools/serve/SearchPage.h"

#include "tools/varnex/HtmlText.h"

namespace varnex::cli {
namespace {

// The report's look, with a drop area and clickable parts.
constexpr const char* kStyle = R"css(
body { font: 14px/1.4 system-ui, sans-serif; margin: 1.5em; color: #222; }
h1 { font-size: 1.5em; margin: 0 0 .2em; }
h2 { font-size: 1.2em; margin: 1.5em 0 .4em; }
h3 { font-size: 1em; margin: 1em 0 .3em; }
.settings { color: #555; margin: 0 0 1em; }
.drop { display: block; border: 2px dashed #999; border-radius: 6px; padding: 1.2em; text-align: center; color: #444; }
.drop.over { border-color: #2a6ad8; background: #eef4ff; }
.status { min-height: 1.4em; margin: .5em 0; color: #555; }
.status.error { color: #b00020; }
table { border-collapse: collapse; width: 100%; margin-bottom: 1em; }
th, td { border-bottom: 1px solid #e3e3e3; padding: .3em .5em; text-align: left; vertical-align: middle; }
td.number { font-variant-numeric: tabular-nums; white-space: nowrap; }
td.paths { word-break: break-all; font-family: ui-monospace, monospace; font-size: .9em; }
tr.first td { border-top: 2px solid #999; }
tbody tr { cursor: pointer; }
tbody tr:hover { background: #f5f8ff; }
img.thumb, .none { width: 96px; height: 96px; display: block; }
.none { background: #f0f0f0; color: #888; font-size: .8em; display: flex; align-items: center; justify-content: center; }
.query { display: flex; gap: 1em; align-items: center; margin-bottom: .5em; }
.query img, .query .none { width: 128px; height: 128px; }
.empty { color: #777; }
)css";

// Builds everything from the JSON answers with text nodes only: no path reaches the page as
// markup.
constexpr const char* kScript = R"js(
'use strict';
function el(tag, attrs, children) {
  var e = document.createElement(tag);
  Object.keys(attrs || {}).forEach(function (k) { e.setAttribute(k, attrs[k]); });
  (children || []).forEach(function (c) {
    e.appendChild(typeof c === 'string' ? document.createTextNode(c) : c);
  });
  return e;
}
function picture(part) {
  var img = el('img', {'class': 'thumb', alt: '', src: part.picture});
  img.addEventListener('error', function () {
    img.replaceWith(el('div', {'class': 'none'}, ['no picture']));
  });
  return img;
}
function setStatus(text, error) {
  var s = document.getElementById('status');
  s.textContent = text;
  s.className = error ? 'status error' : 'status';
}
function partTable(rows, firstHeading) {
  var body = el('tbody');
  rows.forEach(function (r) {
    var p = r.part, paths = el('td', {'class': 'paths'});
    p.paths.forEach(function (path, i) {
      if (i) paths.appendChild(el('br'));
      paths.appendChild(document.createTextNode(path));
    });
    var tr = el('tr', {'class': r.first ? 'hit first' : 'hit', 'data-id': String(p.id),
                       title: 'nearest parts of part ' + p.id}, [
      el('td', {'class': 'number'}, [String(r.label)]), el('td', {}, [picture(p)]),
      el('td', {'class': 'number'}, [p.distance.toFixed(6)]),
      el('td', {'class': 'number'}, [p.score.toFixed(1)]),
      el('td', {'class': 'number'}, [p.size_ratio.toFixed(3)]),
      el('td', {}, [p.relation]), paths]);
    tr.addEventListener('click', function () { showNeighbours(p); });
    body.appendChild(tr);
  });
  var head = el('tr', {}, [firstHeading, 'picture', 'distance', 'score', 'size ratio', 'relation',
                           'paths'].map(function (h) { return el('th', {}, [h]); }));
  return el('table', {}, [el('thead', {}, [head]), body]);
}
function showHits(title, pictureNode, answer) {
  var box = document.getElementById('results');
  box.replaceChildren(el('h2', {}, [title]));
  if (pictureNode) box.appendChild(el('div', {'class': 'query'}, [pictureNode]));
  if (!answer.hits.length) {
    box.appendChild(el('p', {'class': 'empty'}, ['No parts found.']));
  } else {
    box.appendChild(partTable(answer.hits.map(function (h, i) {
      return {part: h, label: i + 1};
    }), 'rank'));
  }
  document.body.dataset.state = 'results';
  box.scrollIntoView();
}
function answerOf(response) {
  return response.json().then(function (j) {
    if (!response.ok) throw new Error(j.error || ('HTTP ' + response.status));
    return j;
  }, function () { throw new Error('HTTP ' + response.status); });
}
function showNeighbours(part) {
  setStatus('Finding the nearest parts of ' + part.paths[0] + '\u2026');
  fetch('/api/parts/' + part.id + '/neighbours').then(answerOf).then(function (a) {
    setStatus('');
    showHits('Nearest parts of ' + part.paths[0], picture(part), a);
  }).catch(function (e) { setStatus(e.message, true); });
}
function upload(file) {
  if (!file) return;
  if (file.size > limit) {
    setStatus(file.name + ' is larger than the upload limit of ' + limit + ' bytes', true);
    return;
  }
  setStatus('Reading ' + file.name + '\u2026');
  document.body.dataset.state = 'searching';
  fetch('/api/search?name=' + encodeURIComponent(file.name), {
    method: 'POST', body: file, headers: {'Content-Type': 'application/octet-stream'}})
    .then(answerOf).then(function (a) {
      setStatus('');
      var pic = a.query.picture ? el('img', {'class': 'thumb', alt: '', src: a.query.picture})
                                : el('div', {'class': 'none'}, ['no picture']);
      showHits('Nearest parts of ' + file.name, pic, a);
    }).catch(function (e) {
      document.body.dataset.state = 'error';
      setStatus(file.name + ': ' + e.message, true);
    });
}
var limit = Infinity;
fetch('/api/summary').then(answerOf).then(function (s) {
  limit = s.max_upload_bytes;
  document.getElementById('summary').textContent = s.parts + ' parts; ' + s.settings;
});
fetch('/api/groups').then(answerOf).then(function (g) {
  var box = document.getElementById('groups');
  g.sections.forEach(function (s) {
    box.appendChild(el('h3', {}, [s.title + ': ' + s.groups.length +
                                  (s.groups.length === 1 ? ' group' : ' groups')]));
    if (!s.groups.length) { box.appendChild(el('p', {'class': 'empty'}, ['None.'])); return; }
    var rows = [];
    s.groups.forEach(function (group) {
      group.members.forEach(function (m, i) {
        rows.push({part: m, label: group.number, first: i === 0});
      });
    });
    box.appendChild(partTable(rows, 'group'));
  });
}).catch(function (e) { setStatus('Groups: ' + e.message, true); });
var drop = document.getElementById('drop'), input = document.getElementById('file');
input.addEventListener('change', function () { upload(input.files[0]); });
['dragenter', 'dragover'].forEach(function (t) {
  drop.addEventListener(t, function (e) { e.preventDefault(); drop.classList.add('over'); });
});
['dragleave', 'drop'].forEach(function (t) {
  drop.addEventListener(t, function () { drop.classList.remove('over'); });
});
drop.addEventListener('drop', function (e) {
  e.preventDefault();
  upload(e.dataTransfer.files[0]);
});
)js";

}  // namespace

// The body and kScript are tied together by element ids: summary, drop, file, status, results and
// groups. Renaming one here without the script makes getElementById return null there. The script
// element must also stay after the elements it uses, because it looks up drop and file and
// attaches their listeners as soon as it is parsed, not on a load event; placed in the head it
// would find neither and stop with an error. The file input sits inside the drop label, so a click
// anywhere in that area opens the file chooser as well.
std::string SearchPage::html(const std::string& title) {
  // Escaped once and used twice, in the title element and in the heading, both of which hold plain
  // text; an index name with an ampersand or an angle bracket would otherwise be read as markup.
  // The escaped form does not suit the style or script elements, where browsers do not decode
  // character references, so a value needed there would have to be encoded differently. kStyle and
  // kScript go in as they are, which means that neither may contain the closing tag of its own
  // element.
  const std::string name = HtmlText::escape(title);
  // The charset is declared ahead of the title, so that a name outside ASCII is decoded as UTF-8.
  // The sections start empty and the script fills them when replies arrive. Until the summary has
  // come, its upload limit is Infinity and no file is turned down for its size; with a limit of
  // 1000 bytes, a file of 1001 is then refused without being sent, while one of 1000 goes out. A
  // failed search or neighbour request puts the server's error text in the status line, or "HTTP
  // 502" and the like when the reply is not JSON, and leaves earlier results in place.
  return std::string(
             "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
             "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
             "<title>varnex: ") +
         name + "</title>\n<style>" + kStyle + "</style>\n</head>\n<body>\n<h1>Parts of " + name +
         "</h1>\n<p class=\"settings\" id=\"summary\"></p>\n"
         "<label class=\"drop\" id=\"drop\">Drop a part file here to find its nearest parts, or "
         "choose one: <input type=\"file\" id=\"file\"></label>\n"
         "<p class=\"status\" id=\"status\" role=\"status\"></p>\n"
         "<section id=\"results\"></section>\n"
         "<section><h2>Groups</h2><p class=\"empty\">Click a part to see its nearest parts.</p>"
         "<div id=\"groups\"></div></section>\n<script>" +
         kScript + "</script>\n</body>\n</html>\n";
}

}  // namespace varnex::cli
