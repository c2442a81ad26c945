'''obexd stand-in for the Bluetooth plug-in's tests.

python-dbusmock's bluez5-obex template, plus the Object Push receive path it lacks:
Push creates a server session and transfer as obexd does when a phone sends a file,
and asks the registered agent's AuthorizePush where to write it; Send writes into
that file and reports progress on Transfer1, Complete ends the transfer as obexd
does (Status "complete", then the object goes). Transfer1.Cancel ends it with
Status "error".
'''

import importlib

import dbus
import dbus.service

from dbusmock import OBJECT_MANAGER_IFACE, mockobject

base = importlib.import_module('dbusmock.templates.bluez5-obex')

BUS_NAME = base.BUS_NAME
MAIN_OBJ = base.MAIN_OBJ
SYSTEM_BUS = False
IS_OBJECT_MANAGER = True

MOCK_IFACE = 'org.bluez.obex.Mock'
AGENT_IFACE = 'org.bluez.obex.Agent1'
AGENT_MANAGER_IFACE = 'org.bluez.obex.AgentManager1'
SESSION_IFACE = 'org.bluez.obex.Session1'
TRANSFER_IFACE = 'org.bluez.obex.Transfer1'

state = {'agent': None, 'sessions': 0, 'results': {}, 'refusals': {}}


@dbus.service.method(AGENT_MANAGER_IFACE, in_signature='o', out_signature='', sender_keyword='sender')
def _register_agent(_manager, agent_path, sender=None):
    state['agent'] = (str(sender), str(agent_path))


def load(mock, parameters):
    base.load(mock, parameters)
    manager = mockobject.objects['/org/bluez/obex']
    manager.AddMethods(AGENT_MANAGER_IFACE, [('UnregisterAgent', 'o', '', '')])
    manager.methods[AGENT_MANAGER_IFACE]['RegisterAgent'] = ('o', '', '', _register_agent)


def _set_status(transfer, **changes):
    props = transfer.props[TRANSFER_IFACE]
    for key, value in changes.items():
        props[key] = value
    transfer.EmitSignal(dbus.PROPERTIES_IFACE, 'PropertiesChanged', 'sa{sv}as', [
        TRANSFER_IFACE, {k: props[k] for k in changes}, []])


def _cancel(transfer):
    _set_status(transfer, Status=dbus.String('error', variant_level=1))
    state['results'][transfer.path] = ('cancelled', state['results'][transfer.path][1])


@dbus.service.method(MOCK_IFACE, in_signature='sst', out_signature='o')
def Push(self, address, name, size):
    '''A phone at `address` starts sending `name` of `size` bytes.'''
    state['sessions'] += 1
    session_path = f'/org/bluez/obex/server/session{state["sessions"]}'
    transfer_path = session_path + '/transfer0'
    self.AddObject(session_path, SESSION_IFACE, {
        'Source': dbus.String('00:01:02:03:04:05', variant_level=1),
        'Destination': dbus.String(address, variant_level=1),
        'Target': dbus.String('00001105-0000-1000-8000-00805f9b34fb', variant_level=1),
    }, [])
    self.AddObject(transfer_path, TRANSFER_IFACE, {
        'Status': dbus.String('queued', variant_level=1),
        'Session': dbus.ObjectPath(session_path, variant_level=1),
        'Name': dbus.String(name, variant_level=1),
        'Type': dbus.String('', variant_level=1),
        'Size': dbus.UInt64(size, variant_level=1),
        'Filename': dbus.String('', variant_level=1),
        'Transferred': dbus.UInt64(0, variant_level=1),
    }, [('Suspend', '', '', ''), ('Resume', '', '', '')])
    transfer = mockobject.objects[transfer_path]
    transfer.methods[TRANSFER_IFACE]['Cancel'] = ('', '', '', _cancel_method)
    state['results'][transfer_path] = ('pending', '')

    def accepted(path):
        state['results'][transfer_path] = ('accepted', str(path))
        transfer.props[TRANSFER_IFACE]['Filename'] = dbus.String(path, variant_level=1)

    def refused(error):
        state['results'][transfer_path] = ('refused', error.get_dbus_name())
        state['refusals'][transfer_path] = error.get_dbus_message() or ''

    owner, agent_path = state['agent']
    agent = dbus.Interface(self.connection.get_object(owner, agent_path, introspect=False), AGENT_IFACE)
    agent.AuthorizePush(dbus.ObjectPath(transfer_path), reply_handler=accepted, error_handler=refused,
                        timeout=60)  # obexd's own limit for the agent's answer
    return transfer_path


@dbus.service.method(TRANSFER_IFACE, in_signature='', out_signature='')
def _cancel_method(transfer):
    _cancel(transfer)


@dbus.service.method(MOCK_IFACE, in_signature='o', out_signature='(ss)')
def PushResult(_self, transfer_path):
    '''("pending" | "accepted" | "refused" | "cancelled", the path or the error).'''
    return state['results'][str(transfer_path)]


@dbus.service.method(MOCK_IFACE, in_signature='o', out_signature='')
def GiveUp(self, transfer_path):
    '''The phone goes before the agent answered: obexd cancels its question.'''
    state['results'][str(transfer_path)] = ('given up', '')
    owner, agent_path = state['agent']
    agent = dbus.Interface(self.connection.get_object(owner, agent_path, introspect=False), AGENT_IFACE)
    agent.Cancel(reply_handler=lambda: None, error_handler=lambda e: None)


@dbus.service.method(MOCK_IFACE, in_signature='o', out_signature='s')
def RefusalText(_self, transfer_path):
    '''The words the agent refused the push with.'''
    return state['refusals'].get(str(transfer_path), '')


@dbus.service.method(MOCK_IFACE, in_signature='ot', out_signature='')
def Send(_self, transfer_path, count):
    '''obexd writes `count` more bytes of the file where the agent said.'''
    transfer = mockobject.objects[str(transfer_path)]
    path = str(transfer.props[TRANSFER_IFACE]['Filename'])
    with open(path, 'ab') as f:
        f.write(bytes((i % 251 for i in range(int(count)))))
    done = int(transfer.props[TRANSFER_IFACE]['Transferred']) + int(count)
    _set_status(transfer, Status=dbus.String('active', variant_level=1),
                Transferred=dbus.UInt64(done, variant_level=1))


@dbus.service.method(MOCK_IFACE, in_signature='o', out_signature='')
def Complete(self, transfer_path):
    '''The last byte arrived: obexd reports "complete" and drops the transfer.'''
    transfer = mockobject.objects[str(transfer_path)]
    _set_status(transfer, Status=dbus.String('complete', variant_level=1))
    self.RemoveObject(str(transfer_path))
    mockobject.objects['/'].EmitSignal(OBJECT_MANAGER_IFACE, 'InterfacesRemoved', 'oas',
                                       [dbus.ObjectPath(transfer_path), [TRANSFER_IFACE]])


@dbus.service.method(MOCK_IFACE, in_signature='', out_signature='(ss)')
def RegisteredAgent(_self):
    return state['agent'] or ('', '')
