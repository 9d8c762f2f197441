// Put into both halves of the application badge, in place of their __APPLICATION_ORIGIN__.
// Whether the document's origin (as the engine serializes it: "null" when it is opaque) is http
// or https on one of the application's hosts, whatever the port. Plain string work: a regular
// expression here would be the document's first and cost the engine its compiler at start-up.
function isApplicationOrigin(origin) {
  var hosts = __HOSTS__;
  var rest = origin.lastIndexOf('https://', 0) === 0 ? origin.slice(8)
      : origin.lastIndexOf('http://', 0) === 0 ? origin.slice(7) : null;
  if (rest === null) {
    return false;
  }
  for (var i = 0; i < hosts.length; i++) {
    if (rest === hosts[i]) {
      return true;
    }
    var port = rest.lastIndexOf(hosts[i] + ':', 0) === 0 ? rest.slice(hosts[i].length + 1) : '';
    var digits = port.length > 0;
    for (var j = 0; j < port.length && digits; j++) {
      digits = port.charCodeAt(j) >= 48 && port.charCodeAt(j) <= 57;
    }
    if (digits) {
      return true;
    }
  }
  return false;
}
