// ==UserScript==
// @name        QV Manager helper
// @description Shows a button on pages with links to Quarvel files; the button hands the links to QV Manager.
// @include     http://*
// @include     https://*
// ==/UserScript==

// The options below are written by qvmHelper_options (and the QV Manager options); edit them there.
// ---------------------------------------END_OF_TEMPLATE!>
var qvmHelper_ignoreArray="quarvel.com ";
var qvmHelper_visibility=5;
var qvmHelper_alignment=1;
// <!BEGIN_OF_TEMPLATE-------------------------------------

(function () {
  "use strict";

  var fileLink = /^https?:\/\/(www\.)?[^\/]*quarvel[^\/]*\/(..\/)?files\/[a-zA-Z0-9]+/;

  function isIgnoredHost(host) {
    var hosts = qvmHelper_ignoreArray.split(" ");
    host = host.toLowerCase().replace(/^www\./, "");
    for (var i = 0; i < hosts.length; i++) {
      if (hosts[i] && hosts[i].toLowerCase().replace(/^www\./, "") === host) return true;
    }
    return false;
  }

  function collectLinks() {
    var links = [], seen = {};
    var anchors = document.getElementsByTagName("a");
    for (var i = 0; i < anchors.length; i++) {
      var match = fileLink.exec(anchors[i].href || "");
      if (match && !seen[match[0]]) {
        seen[match[0]] = true;
        links.push(match[0]);
      }
    }
    return links;
  }

  function place(button) {
    var corner = ((qvmHelper_alignment % 4) + 4) % 4;  // 0 top left, 1 top right, 2 bottom right, 3 bottom left
    button.style.position = "fixed";
    button.style.zIndex = "2147483647";
    button.style[corner === 0 || corner === 1 ? "top" : "bottom"] = "4px";
    button.style[corner === 0 || corner === 3 ? "left" : "right"] = "4px";
  }

  function show() {
    var mode = qvmHelper_visibility & 3;  // 0 always, 1 only with links, 2 never
    if (mode === 2) return;
    if ((qvmHelper_visibility & 4) && isIgnoredHost(location.hostname)) return;
    var links = collectLinks();
    if (mode === 1 && links.length === 0) return;

    var button = document.createElement("button");
    button.type = "button";
    button.textContent = "QV Manager (" + links.length + ")";
    button.title = "Copy the Quarvel links of this page for QV Manager";
    place(button);
    button.addEventListener("click", function () {
      var current = collectLinks();
      // QV Manager's clipboard monitor picks the copied links up.
      window.prompt("Copy these links into QV Manager:", current.join(" "));
    }, false);
    document.body.appendChild(button);
  }

  if (document.body) {
    show();
  } else {
    document.addEventListener("DOMContentLoaded", show, false);
  }
})();
