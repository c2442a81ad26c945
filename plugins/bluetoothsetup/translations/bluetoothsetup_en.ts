<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="ko_KR">
<context>
    <name>BluetoothDevice</name>
    <message>
        <source>전화기</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>컴퓨터</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>오디오</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>헤드셋</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>헤드폰</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>키보드</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>마우스</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>게임 패드</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>태블릿</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>프린터</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>카메라</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>비디오 카메라</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>모뎀</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>네트워크</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>알 수 없음</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>BluetoothSetupPlugin</name>
    <message>
        <source>
BT Address : 
 기기 종류 : 
</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>등록됨</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>등록 안 됨</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>신뢰함</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>신뢰 안 함</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>연결됨</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>연결 안 됨</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>
BT Address : %1
 기기 종류 : %2
 상태 : %3
</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Bluetooth를 사용할 수 없습니다 (bluetoothd 없음)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>요청이 취소되었습니다</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Bluetooth 기기</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source> 신규 검색</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source> 등록기기 리스트</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>받을 위치</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>검색 중...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>등록된 기기 리스트</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>삭제</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>등록</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>블루투스사용</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>취소</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>연결</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1: PIN 코드가 필요하면 입력하고 &apos;연결&apos;을 누르세요</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>재검색</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>신규검색</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>신뢰 기기로 등록: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>PIN 코드는 1~16자입니다</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>PIN 코드를 보냈습니다</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>암호키는 0~999999 사이의 숫자입니다</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>암호키를 보냈습니다</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>등록 중: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>연결 중: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>삭제: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1: PIN 코드를 입력하고 &apos;연결&apos;을 누르세요</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1: 기기에 보이는 암호키를 입력하고 &apos;연결&apos;을 누르세요</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1
암호키 %2
두 기기에 같은 숫자가 보이면 &apos;예&apos;를 누르세요</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 기기를 등록할까요?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 기기가 서비스 사용을 요청합니다
(%2)
허용할까요?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 기기에 PIN 코드 %2 를 입력하세요</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 기기에 암호키 %2 를 입력하세요</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>등록되었습니다: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>등록 실패: %1 (%2)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>받지 않음</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Bluetooth 어댑터가 없습니다</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Bluetooth 켜짐</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Bluetooth 꺼짐</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>검색된 기기</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>신호 %1 dBm</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>신호 없음</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>블루투스중지</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>검색중지</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>파일 받기를 사용할 수 없습니다 (obexd 없음)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>파일 받기: 연결된 USB 저장장치가 없습니다</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>파일 받기: 받을 위치를 고르세요</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>파일 받기: %1</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>BluezClient</name>
    <message>
        <source>페어링 에이전트 등록 실패</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>켜기 실패</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>끄기 실패</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>검색 실패</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>검색 중지 실패</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>신뢰 설정 실패</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>삭제 실패</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>연결 실패</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ObexReceiver</name>
    <message>
        <source>obexd 없음</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>알 수 없는 기기</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>등록되지 않은 기기</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>받을 위치가 없음</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>받을 위치가 마운트되어 있지 않음</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>파일 이름 없음</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>크기를 알 수 없음</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>공간 부족</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>저장 실패: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>전송 실패</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>알린 크기보다 큼</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>전송 중단</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>취소됨</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>받을 위치가 빠졌음</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>PairingPrompt</name>
    <message>
        <source>예</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>아니오</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>확인</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>PushRow</name>
    <message>
        <source>취소</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>dbusbus</name>
    <message>
        <source>응답 없음</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>서비스 없음</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>인증 실패</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>인증 취소됨</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>인증 거부됨</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>인증 시간 초과</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>연결 실패</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>이미 등록됨</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Bluetooth가 꺼져 있음</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>이미 진행 중</source>
        <translation type="unfinished"></translation>
    </message>
</context>
</TS>
