'''The desktop's org.freedesktop.ScreenSaver service on the session bus, for python-dbusmock.

SetActive(b) switches the screen saver on or off and sends ActiveChanged, as a desktop does when
it blanks or wakes the display.
'''

BUS_NAME = 'org.freedesktop.ScreenSaver'
MAIN_OBJ = '/org/freedesktop/ScreenSaver'
MAIN_IFACE = 'org.freedesktop.ScreenSaver'
SYSTEM_BUS = False


def load(mock, _parameters):
    mock.is_active = False
    mock.AddMethods(MAIN_IFACE, [
        ('GetActive', '', 'b', 'ret = self.is_active'),
        ('SetActive', 'b', 'b',
         'self.is_active = args[0]; self.EmitSignal("", "ActiveChanged", "b", [self.is_active]); ret = True'),
    ])
