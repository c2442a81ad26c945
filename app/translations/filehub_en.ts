<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="ko_KR">
<context>
    <name>Widget</name>
    <message>
        <source>장치 설정</source>
        <translation>Device Settings</translation>
    </message>
    <message>
        <source>언어 선택을 저장하지 못했습니다 (%1). 다음에 켤 때는 이전 언어로 시작합니다.</source>
        <translation>The language choice was not saved (%1). The next start uses the previous language.</translation>
    </message>
    <message>
        <source>홈</source>
        <translation>Home</translation>
    </message>
    <message>
        <source>장치</source>
        <translation>Setup</translation>
    </message>
    <message>
        <source>연결</source>
        <translation>Net</translation>
    </message>
    <message>
        <source>네트워크 설정</source>
        <translation>Network settings</translation>
    </message>
    <message>
        <source>복사</source>
        <translation>Copy</translation>
    </message>
    <message>
        <source>파일 복사</source>
        <translation>Copy files</translation>
    </message>
    <message>
        <source>전송</source>
        <translation>Queue</translation>
    </message>
    <message>
        <source>전송 목록</source>
        <translation>Transfer list</translation>
    </message>
    <message>
        <source>끄기</source>
        <translation>Off</translation>
    </message>
    <message>
        <source>연결된 USB 장치가 없습니다.</source>
        <translation>No USB device is connected.</translation>
    </message>
    <message>
        <source>제거할 장치를 먼저 목록에서 선택하세요.</source>
        <translation>First choose the device to remove in the list.</translation>
    </message>
    <message>
        <source>장치를 제거했습니다.
이제 USB 장치를 뽑아도 됩니다.</source>
        <translation>The device was removed.
You may now pull out the USB device.</translation>
    </message>
    <message>
        <source>USB 장치를 연결하지 못했습니다: %1</source>
        <translation>The USB device could not be mounted: %1</translation>
    </message>
    <message>
        <source>연결되어 있는 USB</source>
        <translation>Connected USB devices</translation>
    </message>
    <message>
        <source>장치제거</source>
        <translation>Remove</translation>
    </message>
    <message>
        <source>취소</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>읽기 전용</source>
        <translation>Read-only</translation>
    </message>
    <message>
        <source>USB 장치 정보
마운트되어 있지 않은 장치입니다.
</source>
        <translation>USB device information
The device is not mounted.
</translation>
    </message>
    <message>
        <source>USB 장치 정보
전체 용량 : %1
사용 중인 용량 : %2
사용 가능한 용량 : %3
마운트된 폴더 : %4
</source>
        <translation>USB device information
Capacity: %1
Used: %2
Available: %3
Mounted at: %4
</translation>
    </message>
    <message>
        <source>전송 중인 파일이 있어 장치를 제거할 수 없습니다.
전송이 끝난 뒤 다시 시도하세요.</source>
        <translation>Files are being transferred, so the device cannot be removed.
Try again when the transfers have ended.</translation>
    </message>
    <message>
        <source>장치를 제거하지 못했습니다.
</source>
        <translation>The device could not be removed.
</translation>
    </message>
</context>
<context>
    <name>ReceptionJob</name>
    <message>
        <source>받을 위치의 USB 장치가 없습니다: %1</source>
        <translation>No USB stick holds the receiving folder: %1</translation>
    </message>
    <message>
        <source>받을 USB 장치가 읽기 전용입니다</source>
        <translation>The receiving USB stick is read-only</translation>
    </message>
    <message>
        <source>블루투스 수신이 끊겼습니다</source>
        <translation>The Bluetooth reception was cut off</translation>
    </message>
</context>
<context>
    <name>StickBackupJob</name>
    <message>
        <source>같은 백업이 이미 진행 중입니다: %1</source>
        <translation>The same backup is under way already: %1</translation>
    </message>
</context>
</TS>
