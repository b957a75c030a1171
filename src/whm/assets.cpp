/*
 * Holds the page's style sheet and submit script as constant text. The page frame inlines both and
 * the policy hashes the same constants at run time, so an edit here needs no hash updated by hand.
 * The frame is parsed as a mustache template with both texts already in it, so neither may contain
 * two opening braces in a row.
 */
#include "whm/assets.hpp"

namespace whm {

// The class names tie this sheet to the values the page functions set: "connected",
// "not-connected" and "unknown" colour the state line, and "ok", "warn" and "fail" the check rows
// and the result box. Rename them in both places. `pre-line` keeps the line breaks of result and
// error texts, which HTML would otherwise fold into spaces.
const std::string_view kStyle = R"css(
:root{color-scheme:light;--ink:#1d2733;--muted:#4a5568;--line:#cbd2d9;--accent:#0b5cad;--ok:#1b6b3a;--warn:#8a5300;--fail:#a4161a;--bg:#f5f7fa}
*{box-sizing:border-box}
body{margin:0;font:16px/1.5 system-ui,-apple-system,"Segoe UI",Roboto,"Helvetica Neue",Arial,sans-serif;color:var(--ink);background:var(--bg)}
header{background:#17324d;color:#fff;padding:.6rem 1rem;font-weight:600}
header span{font-weight:400;opacity:.85}
main{max-width:52rem;margin:0 auto;padding:1rem}
h1{font-size:1.6rem;margin:.5rem 0 1rem}
h2{font-size:1.2rem;margin:0 0 .5rem}
section{background:#fff;border:1px solid var(--line);border-radius:6px;padding:1rem;margin:0 0 1rem}
p{margin:.4rem 0}
.lead{color:var(--muted)}
#state{font-weight:600;font-size:1.1rem}
.connected{color:var(--ok)}.not-connected{color:var(--muted)}.unknown{color:var(--fail)}
dl{display:grid;grid-template-columns:max-content 1fr;gap:.2rem 1rem;margin:.6rem 0}
dt{font-weight:600}dd{margin:0;overflow-wrap:anywhere}
.field{margin:0 0 1rem}
label{display:block;font-weight:600;margin:0 0 .2rem}
.check label{display:inline;margin-left:.4rem}
input[type=password],input[type=text]{width:100%;max-width:30rem;padding:.5rem;font:inherit;border:1px solid #7b8794;border-radius:4px}
.help{color:var(--muted);font-size:.9rem}
.warning{color:var(--warn);font-size:.9rem}
.button,button{display:inline-block;padding:.55rem 1.1rem;font:inherit;font-weight:600;color:#fff;background:var(--accent);border:0;border-radius:4px;text-decoration:none;cursor:pointer}
.danger{background:var(--fail)}
.quiet{background:none;color:var(--accent);text-decoration:underline;padding:.55rem .4rem}
a{color:var(--accent)}
:focus-visible{outline:3px solid #f0b429;outline-offset:2px}
button[aria-busy=true]{opacity:.7;cursor:progress}
table{width:100%;border-collapse:collapse;margin:.5rem 0}
th,td{text-align:left;vertical-align:top;padding:.4rem .5rem;border-bottom:1px solid var(--line);overflow-wrap:break-word}
th,td:first-child,td:nth-child(2){white-space:nowrap}
td:last-child{width:100%}
thead th{border-bottom:2px solid var(--line)}
tr.ok td:first-child{color:var(--ok);font-weight:600}
tr.warn td:first-child{color:var(--warn);font-weight:600}
tr.fail td:first-child{color:var(--fail);font-weight:700}
pre{white-space:pre-wrap;overflow-wrap:anywhere;background:var(--bg);border:1px solid var(--line);border-radius:4px;padding:.6rem;font-size:.9rem}
#result.ok{border-left:6px solid var(--ok)}#result.fail{border-left:6px solid var(--fail)}
#result-text,#error{white-space:pre-line}
#error{color:var(--fail)}
@media (max-width:30rem){main{padding:.5rem}section{padding:.75rem}th,td{padding:.3rem}}
)css";

// The button is disabled from a zero timeout, after the submit event has been handled, so that
// disabling it does not interfere with the submission in progress. The browser still sends the
// form itself. The busy label comes from the button's `data-busy` attribute, with a general word
// when there is none.
const std::string_view kScript = R"js(
document.querySelectorAll("form").forEach(function (form) {
  form.addEventListener("submit", function () {
    var button = form.querySelector("button[type=submit]");
    if (!button) return;
    setTimeout(function () { button.disabled = true; }, 0);
    button.setAttribute("aria-busy", "true");
    button.textContent = button.getAttribute("data-busy") || "Working\u2026";
  });
});
)js";

}  // namespace whm
