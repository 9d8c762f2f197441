(function () {
  'use strict';
  function invoke(key, args) {
    var channel = window.__BRIGHTDOCK_INVOKE__;
    return typeof channel === 'function' ? channel(key, args)
                                         : Promise.reject(new Error('no command channel'));
  }
  function Notification(title, options) {
    if (!(this instanceof Notification)) {
      throw new TypeError("Failed to construct 'Notification': Please use the 'new' operator.");
    }
    options = options || {};
    this.title = String(title);
    this.body = options.body === undefined ? '' : String(options.body);
    invoke('notification:notify', { title: this.title, body: this.body }).catch(function () {});
  }
  Notification.permission = 'default';
  Notification.requestPermission = function (callback) {
    return invoke('notification:request_permission', {}).catch(function () {
      return 'denied';
    }).then(function (permission) {
      Notification.permission = permission;
      if (typeof callback === 'function') {
        callback(permission);
      }
      return permission;
    });
  };
  Object.defineProperty(window, 'Notification', {
    value: Notification,
    writable: true,
    configurable: true
  });
})();
