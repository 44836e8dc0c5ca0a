#pragma once
#include <QByteArray>

namespace testing_support {

// A page that stores 16 MB at a time through the engine, one store 50 ms after the other (a
// page of scripts, not one that keeps its process busy), as its address says: ?kind=cache (CacheStorage), idb (IndexedDB) or blob (Blobs it keeps), and
// max=N stores (none: until a store fails). Its title says "stored N" once it has stopped. The
// data is random, so that nothing compresses it. With keepLoading a frame that never ends
// keeps the page loading.
inline QByteArray StoringPage(bool keepLoading) {
    return QByteArray("<html><head><title>Storing</title></head><body><p>A page that stores</p>") +
           (keepLoading ? "<iframe src='/hang'></iframe>" : "") + R"JS(<script>
var q = new URLSearchParams(location.search), kind = q.get('kind'), max = +q.get('max') || 1e9;
var chunk = new Uint8Array(16 << 20), kept = [], n = 0, db = null;
for (var i = 0; i < chunk.length; i += 65536)
  crypto.getRandomValues(chunk.subarray(i, i + 65536));
function stop() { document.title = 'stored ' + n; }
function next() {
  if (n >= max)
    return stop();
  n++;
  chunk[0] = n & 255; chunk[1] = (n >> 8) & 255;
  var go = function () { setTimeout(next, 50); };
  if (kind == 'blob') {
    kept.push(new Blob([chunk]));
    go();
  } else if (kind == 'cache') {
    caches.open('c').then(function (c) { return c.put('/' + n, new Response(chunk.slice())); })
      .then(go, function () { n--; stop(); });
  } else {
    var t = db.transaction('s', 'readwrite');
    t.objectStore('s').put(chunk.slice(), n);
    t.oncomplete = go;
    t.onabort = function () { n--; stop(); };
  }
}
if (kind == 'idb') {
  var r = indexedDB.open('s', 1);
  r.onupgradeneeded = function () { r.result.createObjectStore('s'); };
  r.onsuccess = function () { db = r.result; next(); };
} else {
  next();
}
</script></body></html>)JS";
}

// A page whose title says how many bytes its origin holds in the engine's storage:
// "usage N".
inline QByteArray StorageUsagePage() {
    return "<html><head><title>Usage</title></head><body><script>"
           "navigator.storage.estimate().then(function (e) {"
           "  document.title = 'usage ' + e.usage; });"
           "</script></body></html>";
}

} // namespace testing_support
