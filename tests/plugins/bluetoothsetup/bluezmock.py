'''bluetoothd stand-in for the Bluetooth plug-in's tests.

python-dbusmock's bluez5 template, plus what a pairing needs and the template lacks:
the agent's owner is remembered at RegisterAgent, and Device1.Pair asks the
registered agent as bluetoothd does (RequestPinCode, RequestPasskey,
RequestConfirmation, RequestAuthorization, DisplayPasskey or DisplayPinCode, chosen
with SetPairing) before it marks the device paired. The agent's answers are kept for PairingAnswers.
'''

import dbus
import dbus.service

from dbusmock import mockobject
# The template's own methods (AddAdapter, AddDevice, PairDevice, ...) become this
# template's by being names of this module.
from dbusmock.templates.bluez5 import (  # noqa: F401
    AddAdapter as BaseAddAdapter, AddDevice as BaseAddDevice, PairDevice, BlockDevice, ConnectDevice,
    DisconnectDevice, RemoveAdapter, RemoveAdapterWithDevices)
from dbusmock.templates import bluez5

BUS_NAME = bluez5.BUS_NAME
MAIN_OBJ = bluez5.MAIN_OBJ
SYSTEM_BUS = True
IS_OBJECT_MANAGER = True

MOCK_IFACE = 'org.bluez.Mock'
AGENT_IFACE = 'org.bluez.Agent1'
AGENT_MANAGER_IFACE = 'org.bluez.AgentManager1'
DEVICE_IFACE = 'org.bluez.Device1'
ADAPTER_IFACE = 'org.bluez.Adapter1'

state = {'agent': None, 'method': 'pin', 'expected': '0000', 'passkey': 0, 'answers': []}


@dbus.service.method(AGENT_MANAGER_IFACE, in_signature='os', out_signature='', sender_keyword='sender')
def _register_agent(manager, agent_path, capability, sender=None):
    bluez5.RegisterAgent(manager, agent_path, capability)
    state['agent'] = (str(sender), str(agent_path), str(capability))


@dbus.service.method(AGENT_MANAGER_IFACE, in_signature='o', out_signature='')
def _request_default_agent(manager, agent_path):
    bluez5.RequestDefaultAgent(manager, agent_path)


def load(mock, parameters):
    bluez5.load(mock, parameters)
    manager = mockobject.objects['/org/bluez']
    manager.methods[AGENT_MANAGER_IFACE]['RegisterAgent'] = ('os', '', '', _register_agent)
    manager.methods[AGENT_MANAGER_IFACE]['RequestDefaultAgent'] = ('o', '', '', _request_default_agent)


@dbus.service.method(DEVICE_IFACE, in_signature='', out_signature='', async_callbacks=('ok', 'err'))
def _pair(device, ok, err):
    if device.paired:
        err(dbus.exceptions.DBusException('Already paired', name='org.bluez.Error.AlreadyExists'))
        return
    if state['agent'] is None:
        err(dbus.exceptions.DBusException('No agent', name='org.bluez.Error.AuthenticationFailed'))
        return
    owner, agent_path, _ = state['agent']
    agent = dbus.Interface(device.connection.get_object(owner, agent_path, introspect=False), AGENT_IFACE)
    path = dbus.ObjectPath(device.path)
    method = state['method']

    def paired():
        address = device.props[DEVICE_IFACE]['Address']
        adapter = str(device.props[DEVICE_IFACE]['Adapter']).rsplit('/', 1)[-1]
        PairDevice(None, adapter, address, bluez5.MOCK_PHONE_CLASS)
        device.UpdateProperties(DEVICE_IFACE, {'Icon': dbus.String('phone', variant_level=1)})
        ok()

    def answered(*answer):
        state['answers'].append(method + ':' + ','.join(str(a) for a in answer))
        if method == 'pin' and str(answer[0]) != state['expected']:
            err(dbus.exceptions.DBusException('Wrong PIN', name='org.bluez.Error.AuthenticationFailed'))
        elif method == 'passkey' and int(answer[0]) != int(state['expected']):
            err(dbus.exceptions.DBusException('Wrong passkey', name='org.bluez.Error.AuthenticationFailed'))
        else:
            paired()

    def refused(error):
        state['answers'].append(method + ':error:' + error.get_dbus_name())
        err(dbus.exceptions.DBusException('Refused', name='org.bluez.Error.AuthenticationRejected'))

    if method == 'pin':
        agent.RequestPinCode(path, reply_handler=answered, error_handler=refused, timeout=120)
    elif method == 'passkey':
        agent.RequestPasskey(path, reply_handler=answered, error_handler=refused, timeout=120)
    elif method == 'confirm':
        agent.RequestConfirmation(path, dbus.UInt32(state['passkey']), reply_handler=answered,
                                  error_handler=refused, timeout=120)
    elif method == 'authorize':
        agent.RequestAuthorization(path, reply_handler=answered, error_handler=refused, timeout=120)
    elif method == 'displaypin':
        # The PIN is typed on the remote device; the pairing waits for CompletePairing.
        state['display'] = (ok, paired)
        agent.DisplayPinCode(path, state['expected'],
                             reply_handler=lambda: state['answers'].append('displaypin:shown'),
                             error_handler=refused, timeout=120)
    else:
        # The passkey is typed on the remote device; the pairing waits for CompletePairing.
        state['display'] = (ok, paired)
        agent.DisplayPasskey(path, dbus.UInt32(state['passkey']), dbus.UInt16(0),
                             reply_handler=lambda: state['answers'].append('display:shown'),
                             error_handler=refused, timeout=120)


@dbus.service.method(MOCK_IFACE, in_signature='sss', out_signature='s')
def AddDevice(self, adapter_device_name, device_address, alias):
    path = BaseAddDevice(self, adapter_device_name, device_address, alias)
    device = mockobject.objects[path]
    device.methods[DEVICE_IFACE]['Pair'] = ('', '', '', _pair)
    return path


@dbus.service.method(MOCK_IFACE, in_signature='ssu', out_signature='')
def SetPairing(_self, method, expected, passkey):
    '''How the next Pair asks: "pin", "passkey", "confirm", "authorize", "display" or
    "displaypin"; the PIN or passkey the agent must answer (the PIN shown for
    "displaypin"); the passkey shown.'''
    state['method'] = str(method)
    state['expected'] = str(expected)
    state['passkey'] = int(passkey)


@dbus.service.method(MOCK_IFACE, in_signature='', out_signature='as')
def PairingAnswers(_self):
    return dbus.Array(state['answers'], signature='s')


@dbus.service.method(MOCK_IFACE, in_signature='', out_signature='(sss)')
def RegisteredAgent(_self):
    return state['agent'] or ('', '', '')


@dbus.service.method(MOCK_IFACE, in_signature='', out_signature='')
def CompletePairing(_self):
    '''The remote device accepted the displayed passkey.'''
    _, paired = state.pop('display')
    paired()


@dbus.service.method(MOCK_IFACE, in_signature='', out_signature='')
def CancelAgentRequest(self):
    '''Asks the agent to cancel what it asks, as bluetoothd does when a pairing ends.'''
    owner, agent_path, _ = state['agent']
    agent = dbus.Interface(self.connection.get_object(owner, agent_path, introspect=False), AGENT_IFACE)
    agent.Cancel(reply_handler=lambda: None, error_handler=lambda e: None)


def _set_discovering(adapter, on):
    adapter.props[ADAPTER_IFACE]['Discovering'] = dbus.Boolean(on, variant_level=1)
    adapter.EmitSignal(dbus.PROPERTIES_IFACE, 'PropertiesChanged', 'sa{sv}as', [
        ADAPTER_IFACE, {'Discovering': dbus.Boolean(on, variant_level=1)}, []])


@dbus.service.method(ADAPTER_IFACE, in_signature='', out_signature='')
def _start_discovery(adapter):
    if not adapter.props[ADAPTER_IFACE]['Powered']:
        raise dbus.exceptions.DBusException('Not powered', name='org.bluez.Error.NotReady')
    _set_discovering(adapter, True)


@dbus.service.method(ADAPTER_IFACE, in_signature='', out_signature='')
def _stop_discovery(adapter):
    _set_discovering(adapter, False)


@dbus.service.method(MOCK_IFACE, in_signature='ss', out_signature='s')
def AddAdapter(self, device_name, system_name):
    # The template's discovery methods need a discovery filter property it never sets.
    path = BaseAddAdapter(self, device_name, system_name)
    adapter = mockobject.objects[path]
    adapter.methods[ADAPTER_IFACE]['StartDiscovery'] = ('', '', '', _start_discovery)
    adapter.methods[ADAPTER_IFACE]['StopDiscovery'] = ('', '', '', _stop_discovery)
    return path


@dbus.service.method(MOCK_IFACE, in_signature='os', out_signature='')
def AskService(self, device, uuid):
    '''A paired device connects for a service: bluetoothd asks the agent.'''
    owner, agent_path, _ = state['agent']
    agent = dbus.Interface(self.connection.get_object(owner, agent_path, introspect=False), AGENT_IFACE)
    agent.AuthorizeService(dbus.ObjectPath(device), uuid,
                           reply_handler=lambda: state['answers'].append('service:' + uuid),
                           error_handler=lambda e: state['answers'].append('service:error:' + e.get_dbus_name()),
                           timeout=120)
