<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="ko_KR">
<context>
    <name>BluetoothDevice</name>
    <message>
        <source>전화기</source>
        <translation>Phone</translation>
    </message>
    <message>
        <source>컴퓨터</source>
        <translation>Computer</translation>
    </message>
    <message>
        <source>오디오</source>
        <translation>Audio</translation>
    </message>
    <message>
        <source>헤드셋</source>
        <translation>Headset</translation>
    </message>
    <message>
        <source>헤드폰</source>
        <translation>Headphones</translation>
    </message>
    <message>
        <source>키보드</source>
        <translation>Keyboard</translation>
    </message>
    <message>
        <source>마우스</source>
        <translation>Mouse</translation>
    </message>
    <message>
        <source>게임 패드</source>
        <translation>Gamepad</translation>
    </message>
    <message>
        <source>태블릿</source>
        <translation>Tablet</translation>
    </message>
    <message>
        <source>프린터</source>
        <translation>Printer</translation>
    </message>
    <message>
        <source>카메라</source>
        <translation>Camera</translation>
    </message>
    <message>
        <source>비디오 카메라</source>
        <translation>Video camera</translation>
    </message>
    <message>
        <source>모뎀</source>
        <translation>Modem</translation>
    </message>
    <message>
        <source>네트워크</source>
        <translation>Network</translation>
    </message>
    <message>
        <source>알 수 없음</source>
        <translation>Unknown</translation>
    </message>
</context>
<context>
    <name>BluetoothSetupPlugin</name>
    <message>
        <source>
BT Address : 
 기기 종류 : 
</source>
        <translation>
BT Address : 
 Device type : 
</translation>
    </message>
    <message>
        <source>등록됨</source>
        <translation>paired</translation>
    </message>
    <message>
        <source>등록 안 됨</source>
        <translation>not paired</translation>
    </message>
    <message>
        <source>신뢰함</source>
        <translation>trusted</translation>
    </message>
    <message>
        <source>신뢰 안 함</source>
        <translation>not trusted</translation>
    </message>
    <message>
        <source>연결됨</source>
        <translation>connected</translation>
    </message>
    <message>
        <source>연결 안 됨</source>
        <translation>not connected</translation>
    </message>
    <message>
        <source>
BT Address : %1
 기기 종류 : %2
 상태 : %3
</source>
        <translation>
BT Address : %1
 Device type : %2
 State : %3
</translation>
    </message>
    <message>
        <source>Bluetooth를 사용할 수 없습니다 (bluetoothd 없음)</source>
        <translation>Bluetooth is not available (no bluetoothd)</translation>
    </message>
    <message>
        <source>요청이 취소되었습니다</source>
        <translation>The request was cancelled</translation>
    </message>
    <message>
        <source>Bluetooth 기기</source>
        <translation>Bluetooth devices</translation>
    </message>
    <message>
        <source> 신규 검색</source>
        <translation> New search</translation>
    </message>
    <message>
        <source> 등록기기 리스트</source>
        <translation> Paired devices</translation>
    </message>
    <message>
        <source>받을 위치</source>
        <translation>Save to</translation>
    </message>
    <message>
        <source>검색 중...</source>
        <translation>Searching...</translation>
    </message>
    <message>
        <source>등록된 기기 리스트</source>
        <translation>Paired devices</translation>
    </message>
    <message>
        <source>삭제</source>
        <translation>Delete</translation>
    </message>
    <message>
        <source>등록</source>
        <translation>Pair</translation>
    </message>
    <message>
        <source>블루투스사용</source>
        <translation>BT on</translation>
    </message>
    <message>
        <source>취소</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>연결</source>
        <translation>Connect</translation>
    </message>
    <message>
        <source>%1: PIN 코드가 필요하면 입력하고 &apos;연결&apos;을 누르세요</source>
        <translation>%1: enter the PIN code if needed and press &apos;Connect&apos;</translation>
    </message>
    <message>
        <source>재검색</source>
        <translation>Search</translation>
    </message>
    <message>
        <source>신규검색</source>
        <translation>Search</translation>
    </message>
    <message>
        <source>신뢰 기기로 등록: %1</source>
        <translation>Trusted: %1</translation>
    </message>
    <message>
        <source>PIN 코드는 1~16자입니다</source>
        <translation>A PIN code has 1 to 16 characters</translation>
    </message>
    <message>
        <source>PIN 코드를 보냈습니다</source>
        <translation>PIN code sent</translation>
    </message>
    <message>
        <source>암호키는 0~999999 사이의 숫자입니다</source>
        <translation>A passkey is a number from 0 to 999999</translation>
    </message>
    <message>
        <source>암호키를 보냈습니다</source>
        <translation>Passkey sent</translation>
    </message>
    <message>
        <source>등록 중: %1</source>
        <translation>Pairing: %1</translation>
    </message>
    <message>
        <source>연결 중: %1</source>
        <translation>Connecting: %1</translation>
    </message>
    <message>
        <source>삭제: %1</source>
        <translation>Deleting: %1</translation>
    </message>
    <message>
        <source>%1: PIN 코드를 입력하고 &apos;연결&apos;을 누르세요</source>
        <translation>%1: enter the PIN code and press &apos;Connect&apos;</translation>
    </message>
    <message>
        <source>%1: 기기에 보이는 암호키를 입력하고 &apos;연결&apos;을 누르세요</source>
        <translation>%1: enter the passkey shown on the device and press &apos;Connect&apos;</translation>
    </message>
    <message>
        <source>%1
암호키 %2
두 기기에 같은 숫자가 보이면 &apos;예&apos;를 누르세요</source>
        <translation>%1
Passkey %2
Press &apos;Yes&apos; if both devices show the same number</translation>
    </message>
    <message>
        <source>%1 기기를 등록할까요?</source>
        <translation>Pair with %1?</translation>
    </message>
    <message>
        <source>%1 기기가 서비스 사용을 요청합니다
(%2)
허용할까요?</source>
        <translation>%1 asks to use a service
(%2)
Allow it?</translation>
    </message>
    <message>
        <source>%1 기기에 PIN 코드 %2 를 입력하세요</source>
        <translation>Enter the PIN code %2 on %1</translation>
    </message>
    <message>
        <source>%1 기기에 암호키 %2 를 입력하세요</source>
        <translation>Enter the passkey %2 on %1</translation>
    </message>
    <message>
        <source>등록되었습니다: %1</source>
        <translation>Paired: %1</translation>
    </message>
    <message>
        <source>등록 실패: %1 (%2)</source>
        <translation>Pairing failed: %1 (%2)</translation>
    </message>
    <message>
        <source>받지 않음</source>
        <translation>Do not receive</translation>
    </message>
    <message>
        <source>Bluetooth 어댑터가 없습니다</source>
        <translation>No Bluetooth adapter</translation>
    </message>
    <message>
        <source>Bluetooth 켜짐</source>
        <translation>Bluetooth on</translation>
    </message>
    <message>
        <source>Bluetooth 꺼짐</source>
        <translation>Bluetooth off</translation>
    </message>
    <message>
        <source>검색된 기기</source>
        <translation>Devices found</translation>
    </message>
    <message>
        <source>신호 %1 dBm</source>
        <translation>Signal %1 dBm</translation>
    </message>
    <message>
        <source>신호 없음</source>
        <translation>No signal</translation>
    </message>
    <message>
        <source>블루투스중지</source>
        <translation>BT off</translation>
    </message>
    <message>
        <source>검색중지</source>
        <translation>Stop</translation>
    </message>
    <message>
        <source>파일 받기를 사용할 수 없습니다 (obexd 없음)</source>
        <translation>Receiving files is not available (no obexd)</translation>
    </message>
    <message>
        <source>파일 받기: 연결된 USB 저장장치가 없습니다</source>
        <translation>Receiving files: no USB stick connected</translation>
    </message>
    <message>
        <source>파일 받기: 받을 위치를 고르세요</source>
        <translation>Receiving files: choose where to save</translation>
    </message>
    <message>
        <source>파일 받기: %1</source>
        <translation>Receiving files: %1</translation>
    </message>
</context>
<context>
    <name>BluezClient</name>
    <message>
        <source>페어링 에이전트 등록 실패</source>
        <translation>Pairing agent not registered</translation>
    </message>
    <message>
        <source>켜기 실패</source>
        <translation>Could not switch on</translation>
    </message>
    <message>
        <source>끄기 실패</source>
        <translation>Could not switch off</translation>
    </message>
    <message>
        <source>검색 실패</source>
        <translation>Search failed</translation>
    </message>
    <message>
        <source>검색 중지 실패</source>
        <translation>Could not stop the search</translation>
    </message>
    <message>
        <source>신뢰 설정 실패</source>
        <translation>Could not trust the device</translation>
    </message>
    <message>
        <source>삭제 실패</source>
        <translation>Could not delete</translation>
    </message>
    <message>
        <source>연결 실패</source>
        <translation>Connection failed</translation>
    </message>
</context>
<context>
    <name>ObexPush</name>
    <message>
        <source>대기 중</source>
        <translation>Waiting</translation>
    </message>
    <message>
        <source>받는 중</source>
        <translation>Receiving</translation>
    </message>
    <message>
        <source>완료</source>
        <translation>Finished</translation>
    </message>
    <message>
        <source>실패</source>
        <translation>Failed</translation>
    </message>
</context>
<context>
    <name>ObexReceiver</name>
    <message>
        <source>obexd 없음</source>
        <translation>no obexd</translation>
    </message>
    <message>
        <source>알 수 없는 기기</source>
        <translation>unknown device</translation>
    </message>
    <message>
        <source>등록되지 않은 기기</source>
        <translation>device not paired</translation>
    </message>
    <message>
        <source>받을 위치가 없음</source>
        <translation>nowhere to save</translation>
    </message>
    <message>
        <source>받을 위치가 마운트되어 있지 않음</source>
        <translation>the save location is not mounted</translation>
    </message>
    <message>
        <source>파일 이름 없음</source>
        <translation>no file name</translation>
    </message>
    <message>
        <source>크기를 알 수 없음</source>
        <translation>size unknown</translation>
    </message>
    <message>
        <source>공간 부족</source>
        <translation>not enough space</translation>
    </message>
    <message>
        <source>저장 실패: %1</source>
        <translation>could not save: %1</translation>
    </message>
    <message>
        <source>전송 실패</source>
        <translation>transfer failed</translation>
    </message>
    <message>
        <source>알린 크기보다 큼</source>
        <translation>larger than announced</translation>
    </message>
    <message>
        <source>전송 중단</source>
        <translation>transfer interrupted</translation>
    </message>
    <message>
        <source>취소됨</source>
        <translation>cancelled</translation>
    </message>
    <message>
        <source>받을 위치가 빠졌음</source>
        <translation>the save location was removed</translation>
    </message>
    <message>
        <source>응답 시간 초과</source>
        <translation>no answer in time</translation>
    </message>
    <message>
        <source>거부됨</source>
        <translation>refused</translation>
    </message>
</context>
<context>
    <name>PairingPrompt</name>
    <message>
        <source>예</source>
        <translation>Yes</translation>
    </message>
    <message>
        <source>아니오</source>
        <translation>No</translation>
    </message>
    <message>
        <source>확인</source>
        <translation>OK</translation>
    </message>
</context>
<context>
    <name>PushRow</name>
    <message>
        <source>취소</source>
        <translation>Cancel</translation>
    </message>
</context>
<context>
    <name>dbusbus</name>
    <message>
        <source>응답 없음</source>
        <translation>no answer</translation>
    </message>
    <message>
        <source>서비스 없음</source>
        <translation>service missing</translation>
    </message>
    <message>
        <source>인증 실패</source>
        <translation>authentication failed</translation>
    </message>
    <message>
        <source>인증 취소됨</source>
        <translation>authentication cancelled</translation>
    </message>
    <message>
        <source>인증 거부됨</source>
        <translation>authentication rejected</translation>
    </message>
    <message>
        <source>인증 시간 초과</source>
        <translation>authentication timed out</translation>
    </message>
    <message>
        <source>연결 실패</source>
        <translation>connection failed</translation>
    </message>
    <message>
        <source>이미 등록됨</source>
        <translation>already paired</translation>
    </message>
    <message>
        <source>Bluetooth가 꺼져 있음</source>
        <translation>Bluetooth is off</translation>
    </message>
    <message>
        <source>이미 진행 중</source>
        <translation>already in progress</translation>
    </message>
</context>
</TS>
