<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="ko_KR">
<context>
    <name>ToolResult</name>
    <message>
        <source>%1 프로그램을 찾을 수 없습니다 (검색 경로 PATH에 없음).</source>
        <translation>Program %1 not found (not on the search PATH).</translation>
    </message>
    <message>
        <source>%1 프로그램이 없습니다 (%2 폴더에 없음).</source>
        <translation>Program %1 is missing (not in folder %2).</translation>
    </message>
    <message>
        <source>%1 프로그램을 실행할 수 없습니다 (실행 권한이 없는 파일).</source>
        <translation>Program %1 cannot run (file not executable).</translation>
    </message>
    <message>
        <source>%1 프로그램을 시작하지 못했습니다 (%2).</source>
        <translation>Program %1 did not start (%2).</translation>
    </message>
    <message>
        <source>%1: %2초 안에 응답이 없습니다</source>
        <translation>%1: no answer within %2 s</translation>
    </message>
    <message>
        <source>%1: 비정상적으로 끝났습니다</source>
        <translation>%1: ended abnormally</translation>
    </message>
    <message>
        <source>%1: 중지되었습니다</source>
        <translation>%1: stopped</translation>
    </message>
</context>
<context>
    <name>WFTPPlugin</name>
    <message>
        <source>검색 결과가 %1초 안에 오지 않았습니다.</source>
        <translation>No search results within %1 s.</translation>
    </message>
    <message>
        <source>응답이 없습니다: %1초 안에 연결되지 않았습니다.</source>
        <translation>No answer: not connected within %1 s.</translation>
    </message>
    <message>
        <source>네트워크 환경설정</source>
        <translation>Network</translation>
    </message>
    <message>
        <source>무선랜 검색</source>
        <translation>WLAN search</translation>
    </message>
    <message>
        <source>연결</source>
        <translation>Connection</translation>
    </message>
    <message>
        <source>IP 주소 등록</source>
        <translation>IP address</translation>
    </message>
    <message>
        <source>IP 주소</source>
        <translation>IP address</translation>
    </message>
    <message>
        <source>서브넷 마스크</source>
        <translation>Subnet mask</translation>
    </message>
    <message>
        <source>기본 게이트웨이</source>
        <translation>Default gateway</translation>
    </message>
    <message>
        <source>DNS 서버 주소 등록</source>
        <translation>DNS server addresses</translation>
    </message>
    <message>
        <source>기본 설정 DNS 서버</source>
        <translation>Preferred DNS server</translation>
    </message>
    <message>
        <source>보조 DNS 서버</source>
        <translation>Alternate DNS server</translation>
    </message>
    <message>
        <source>재검색</source>
        <translation>Search</translation>
    </message>
    <message>
        <source>검색 중지</source>
        <translation>Stop</translation>
    </message>
    <message>
        <source>AP 접속</source>
        <translation>Join AP</translation>
    </message>
    <message>
        <source>네트워크 이름</source>
        <translation>Network name</translation>
    </message>
    <message>
        <source>비밀번호 (8~63자)</source>
        <translation>Password (8-63 characters)</translation>
    </message>
    <message>
        <source>접속</source>
        <translation>Join</translation>
    </message>
    <message>
        <source>취소</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>  상태</source>
        <translation>  State</translation>
    </message>
    <message>
        <source>  네트워크</source>
        <translation>  Network</translation>
    </message>
    <message>
        <source>  속도</source>
        <translation>  Speed</translation>
    </message>
    <message>
        <source>  신호 강도</source>
        <translation>  Signal strength</translation>
    </message>
    <message>
        <source>  보안</source>
        <translation>  Security</translation>
    </message>
    <message>
        <source>  IP 주소</source>
        <translation>  IP address</translation>
    </message>
    <message>
        <source>저장된 네트워크</source>
        <translation>Saved networks</translation>
    </message>
    <message>
        <source>설정</source>
        <translation>Apply</translation>
    </message>
    <message>
        <source>네트워크</source>
        <translation>Network</translation>
    </message>
    <message>
        <source>신호</source>
        <translation>Signal</translation>
    </message>
    <message>
        <source>보안</source>
        <translation>Security</translation>
    </message>
    <message>
        <source>검색 중...</source>
        <translation>Searching...</translation>
    </message>
    <message>
        <source>검색을 시작하지 못했습니다 (wpa_supplicant: %1).</source>
        <translation>The search did not start (wpa_supplicant: %1).</translation>
    </message>
    <message>
        <source>wpa_supplicant가 응답하지 않습니다.</source>
        <translation>wpa_supplicant does not answer.</translation>
    </message>
    <message>
        <source>접속할 네트워크를 목록에서 먼저 고르십시오. 목록이 비었으면 &quot;재검색&quot;을 누르십시오.</source>
        <translation>First choose a network from the list. If the list is empty, press &quot;Search&quot;.</translation>
    </message>
    <message>
        <source>연결 중… 앞의 접속이 끝날 때까지 기다리십시오.</source>
        <translation>Connecting… wait until the previous attempt ends.</translation>
    </message>
    <message>
        <source>접속 중...</source>
        <translation>Joining...</translation>
    </message>
    <message>
        <source>  상태 : </source>
        <translation>  State : </translation>
    </message>
    <message>
        <source>연결됨 (%1)</source>
        <translation>Connected (%1)</translation>
    </message>
    <message>
        <source>연결 안 됨</source>
        <translation>Not connected</translation>
    </message>
    <message>
        <source>  네트워크 : </source>
        <translation>  Network : </translation>
    </message>
    <message>
        <source>  속도 : </source>
        <translation>  Speed : </translation>
    </message>
    <message>
        <source>  신호 강도 : </source>
        <translation>  Signal strength : </translation>
    </message>
    <message>
        <source>IP 주소를 입력하십시오 (예: 192.168.0.10).</source>
        <translation>Enter the IP address (e.g. 192.168.0.10).</translation>
    </message>
    <message>
        <source>%1 &quot;%2&quot;은(는) 올바른 주소가 아닙니다 (예: 192.168.0.10).</source>
        <translation>%1 &quot;%2&quot; is not a valid address (e.g. 192.168.0.10).</translation>
    </message>
    <message>
        <source>DHCP 프로그램(udhcpc, dhclient)이 없습니다.</source>
        <translation>No DHCP program (udhcpc, dhclient).</translation>
    </message>
    <message>
        <source>DHCP로 주소를 받는 중…</source>
        <translation>Getting an address by DHCP…</translation>
    </message>
    <message>
        <source>DHCP: 주소를 받았습니다.</source>
        <translation>DHCP: address received.</translation>
    </message>
    <message>
        <source>DHCP로 받은 주소: %1</source>
        <translation>Address by DHCP: %1</translation>
    </message>
    <message>
        <source>wpa_supplicant에 연결하지 못했습니다 (%1). </source>
        <translation>Could not connect to wpa_supplicant (%1). </translation>
    </message>
    <message>
        <source>wpa_supplicant와의 연결이 끊어졌습니다 (%1). </source>
        <translation>The connection to wpa_supplicant was lost (%1). </translation>
    </message>
    <message>
        <source>검색에 실패했습니다 (%1).</source>
        <translation>The search failed (%1).</translation>
    </message>
    <message>
        <source>비밀번호가 틀렸습니다.</source>
        <translation>Wrong password.</translation>
    </message>
    <message>
        <source>접속이 거부되었습니다 (%1).</source>
        <translation>Joining was refused (%1).</translation>
    </message>
    <message>
        <source>네트워크를 찾을 수 없습니다.</source>
        <translation>Network not found.</translation>
    </message>
    <message>
        <source>wpa_supplicant가 끝났습니다</source>
        <translation>wpa_supplicant ended</translation>
    </message>
    <message>
        <source>검색 결과를 받지 못했습니다.</source>
        <translation>No search results received.</translation>
    </message>
    <message>
        <source>찾은 네트워크가 없습니다.</source>
        <translation>No networks found.</translation>
    </message>
    <message>
        <source>다른 네트워크…</source>
        <translation>Other network…</translation>
    </message>
    <message>
        <source>이름을 알리지 않는 네트워크에 접속합니다.</source>
        <translation>Join a network that hides its name.</translation>
    </message>
    <message>
        <source>%1 네트워크(%2)에는 접속할 수 없습니다: WPA2, WPA3와 개방 네트워크만 됩니다.</source>
        <translation>Cannot join %1 network %2: only WPA2, WPA3 and open networks.</translation>
    </message>
    <message>
        <source>이름을 알리지 않는 네트워크(%1)에 접속합니다.</source>
        <translation>Join the hidden network (%1).</translation>
    </message>
    <message>
        <source>네트워크 이름을 입력하십시오.</source>
        <translation>Enter the network name.</translation>
    </message>
    <message>
        <source>네트워크 이름이 너무 깁니다: 32바이트까지입니다.</source>
        <translation>Network name too long: 32 bytes at most.</translation>
    </message>
    <message>
        <source>연결 중… %1</source>
        <translation>Connecting… %1</translation>
    </message>
    <message>
        <source>  상태 : 연결 중…</source>
        <translation>  State : connecting…</translation>
    </message>
    <message>
        <source>wpa_supplicant가 네트워크를 추가하지 않았습니다 (%1).</source>
        <translation>wpa_supplicant did not add the network (%1).</translation>
    </message>
    <message>
        <source>wpa_supplicant가 네트워크를 고르지 않았습니다 (%1).</source>
        <translation>wpa_supplicant did not select the network (%1).</translation>
    </message>
    <message>
        <source>wpa_supplicant가 설정을 받지 않았습니다: %1 (%2).</source>
        <translation>wpa_supplicant refused a setting: %1 (%2).</translation>
    </message>
    <message>
        <source>WPA3로 연결하지 못해 WPA2로 다시 연결하는 중… %1</source>
        <translation>WPA3 failed, connecting again with WPA2… %1</translation>
    </message>
    <message>
        <source>연결됨: %1</source>
        <translation>Connected: %1</translation>
    </message>
    <message>
        <source>연결됨: %1 (저장하지 못했습니다: wpa_supplicant의 설정에 update_config=1이 필요합니다)</source>
        <translation>Connected: %1 (not saved: wpa_supplicant needs update_config=1)</translation>
    </message>
    <message>
        <source>연결하지 못했습니다: %1 - %2</source>
        <translation>Not connected: %1 - %2</translation>
    </message>
    <message>
        <source>연결 중…</source>
        <translation>Connecting…</translation>
    </message>
    <message>
        <source>  보안 : </source>
        <translation>  Security : </translation>
    </message>
    <message>
        <source>  IP 주소 : </source>
        <translation>  IP address : </translation>
    </message>
    <message>
        <source>저장된 네트워크가 없습니다.</source>
        <translation>No saved networks.</translation>
    </message>
    <message>
        <source> (연결됨)</source>
        <translation> (connected)</translation>
    </message>
    <message>
        <source>삭제</source>
        <translation>Delete</translation>
    </message>
    <message>
        <source>%1을(를) 지우지 못했습니다 (%2).</source>
        <translation>Could not delete %1 (%2).</translation>
    </message>
    <message>
        <source>삭제했습니다: %1</source>
        <translation>Deleted: %1</translation>
    </message>
    <message>
        <source>삭제했지만 저장하지 못했습니다: %1 (update_config=1이 필요합니다)</source>
        <translation>Deleted but not saved: %1 (update_config=1 needed)</translation>
    </message>
    <message>
        <source>%1: 실패했습니다 (종료 코드 %2)</source>
        <translation>%1: failed (exit status %2)</translation>
    </message>
    <message>
        <source>DHCP로 주소를 받지 못했습니다 (%1: 종료 코드 %2).</source>
        <translation>No address by DHCP (%1: exit status %2).</translation>
    </message>
</context>
<context>
    <name>wlanpage</name>
    <message>
        <source>암호가 걸린 네트워크(WPA2/WPA3)에 접속하려면 wpa_supplicant가 실행 중이어야 합니다. 지금은 개방 네트워크에만 접속할 수 있습니다.</source>
        <translation>Joining secured networks (WPA2/WPA3) needs wpa_supplicant running. Only open networks can be joined now.</translation>
    </message>
    <message>
        <source>개방</source>
        <translation>Open</translation>
    </message>
</context>
<context>
    <name>wpa</name>
    <message>
        <source>개방</source>
        <translation>Open</translation>
    </message>
    <message>
        <source>(숨겨진 네트워크)</source>
        <translation>(hidden network)</translation>
    </message>
    <message>
        <source>비밀번호를 입력하십시오.</source>
        <translation>Enter the password.</translation>
    </message>
    <message>
        <source>비밀번호에는 영문자, 숫자와 기호만 쓸 수 있습니다.</source>
        <translation>The password may hold only letters, digits and symbols.</translation>
    </message>
    <message>
        <source>비밀번호가 너무 짧습니다: 8자 이상이어야 합니다 (지금 %1자).</source>
        <translation>Password too short: at least 8 characters (now %1).</translation>
    </message>
    <message>
        <source>비밀번호가 너무 깁니다: 63자까지입니다 (지금 %1자).</source>
        <translation>Password too long: 63 characters at most (now %1).</translation>
    </message>
</context>
</TS>
