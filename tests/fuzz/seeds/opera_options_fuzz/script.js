// ==UserScript==
// @name test
// ==/UserScript==
// An old copy outside the block: var qvmHelper_alignment=3; var qvmHelper_ignoreArray="outside.org";
// ---------------------------------------END_OF_TEMPLATE!>
var qvmHelper_ignoreArray="a.com b.com ";
var qvmHelper_visibility= 5;
var qvmHelper_alignment=2 ;
// <!BEGIN_OF_TEMPLATE-------------------------------------
(function () {
  // LF only here, é bytes kept
})();
