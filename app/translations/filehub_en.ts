<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="ko_KR">
<context>
    <name>BackupPanel</name>
    <message>
        <source>백업</source>
        <translation>Backup</translation>
    </message>
    <message>
        <source>취소</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>FTP 서버</source>
        <translation>FTP server</translation>
    </message>
    <message>
        <source>%1: 어디에 백업할까요?</source>
        <translation>%1: back up to where?</translation>
    </message>
    <message>
        <source>백업할 장치를 먼저 목록에서 선택하세요.</source>
        <translation>Select the stick to back up in the list first.</translation>
    </message>
    <message>
        <source>마운트되어 있지 않은 장치는 백업할 수 없습니다.</source>
        <translation>A stick that is not mounted cannot be backed up.</translation>
    </message>
    <message>
        <source>다른 USB 장치가 읽기 전용이라 백업할 수 없습니다.</source>
        <translation>The other USB sticks are read-only: nothing to back up to.</translation>
    </message>
    <message>
        <source>백업을 받을 다른 USB 장치나 FTP 서버가 없습니다.</source>
        <translation>There is no other USB stick and no FTP server to back up to.</translation>
    </message>
    <message>
        <source>장치가 더 이상 연결되어 있지 않습니다. 다시 선택하세요.</source>
        <translation>The stick is no longer connected. Choose again.</translation>
    </message>
    <message>
        <source>FTP 서버에 연결되어 있지 않습니다.</source>
        <translation>The FTP server is not connected.</translation>
    </message>
    <message>
        <source>백업을 대기열에 넣었습니다: %1 → %2</source>
        <translation>Backup queued: %1 → %2</translation>
    </message>
    <message>
        <source>백업이 끝났습니다</source>
        <translation>The backup has ended</translation>
    </message>
    <message>
        <source>백업이 중단되었습니다</source>
        <translation>The backup was stopped</translation>
    </message>
    <message>
        <source>백업이 끝나지 못했습니다</source>
        <translation>The backup did not complete</translation>
    </message>
    <message>
        <source>%1: 장치제거를 눌러 안전하게 뽑으세요</source>
        <translation>%1: press "Remove" to pull the stick out safely</translation>
    </message>
</context>
<context>
    <name>Widget</name>
    <message>
        <source>플러그인 파일이 없거나 불러올 수 없습니다. 나머지 기능은 그대로 쓸 수 있습니다.</source>
        <translation>A plug-in file is missing or cannot be loaded. Everything else works as usual.</translation>
    </message>
    <message>
        <source>받는 곳: 복사할 위치를 고르세요</source>
        <translation>Receives: choose where to copy to</translation>
    </message>
    <message>
        <source>보내는 곳: 복사할 파일을 고르세요</source>
        <translation>Sends: choose what to copy</translation>
    </message>
    <message>
        <source>다운로드</source>
        <translation>Transfer</translation>
    </message>
    <message>
        <source>보낼 것을 아래에서 고르세요</source>
        <translation>Choose what to send below</translation>
    </message>
    <message>
        <source>받을 곳을 위에서 고르세요</source>
        <translation>Choose where it goes above</translation>
    </message>
    <message>
        <source>받는 장치가 읽기 전용이라 복사할 수 없습니다.</source>
        <translation>The receiving device is read-only: nothing can be copied onto it.</translation>
    </message>
    <message>
        <source>%1 → %2: 대기 중</source>
        <translation>%1 → %2: waiting</translation>
    </message>
    <message>
        <source>눌러서 전송 목록 보기</source>
        <translation>Tap to see the transfer list</translation>
    </message>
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
    <name>SafeEject</name>
    <message>
        <source>저장되지 않은 데이터를 기록하지 못했습니다: %1</source>
        <translation>The data not yet on the stick could not be written to it: %1</translation>
    </message>
    <message>
        <source>마운트는 해제했지만 장치를 분리하지 못했습니다: %1</source>
        <translation>Unmounted, but the device could not be detached: %1</translation>
    </message>
    <message>
        <source>장치를 분리했지만 USB 전원을 끄지 못했습니다: %1</source>
        <translation>Detached, but the USB port could not be powered off: %1</translation>
    </message>
    <message>
        <source>장치를 분리했지만 같은 USB 장치의 다른 디스크가 사용 중이라 전원을 끄지 않았습니다</source>
        <translation>Detached, but another disk of the same USB device is in use, so its power was left on</translation>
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
