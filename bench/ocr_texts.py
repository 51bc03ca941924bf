# Texts of the pages that bench/ocr_korean.sh and bench/ocr.sh render; written
# for these benchmarks.
KOREAN = """오늘 아침에는 비가 조금 내렸지만 점심 무렵에는 하늘이 맑게 개었다.
회의실에 모인 사람들은 새로 나온 문서 편집기의 기능을 하나씩 살펴보았다.
인쇄한 서류를 다시 스캔하면 글자를 찾을 수 있도록 문자 인식을 거친다.
우리 팀은 다음 달까지 사용자 설명서를 한국어와 영어로 함께 펴낼 계획이다.
가을이 되면 공원의 나무들이 붉고 노랗게 물들어 산책하는 사람이 늘어난다.
도서관에서 빌린 책은 두 주 안에 돌려주어야 하며 한 번 연장할 수 있다.
작은 가게 주인은 손님마다 이름을 기억하고 따뜻한 차를 내어 주었다.
이 프로그램은 그림 파일에서 글줄을 읽어 위치와 함께 결과 파일에 적는다.
기차역 앞 광장에는 아침마다 신문을 파는 할아버지가 자리를 잡고 계신다.
시험 기간에는 학생들이 밤늦게까지 불을 켜 두고 공부를 이어 간다.
새로 지은 다리 덕분에 강 건너 마을까지 걸어서 십 분이면 닿는다.
할머니께서 담가 주신 김치는 겨울 내내 식탁을 든든하게 채워 주었다.
전화 요금 고지서를 확인해 보니 지난달보다 조금 더 많이 나왔다.
주말에는 가족과 함께 바닷가에 가서 모래성을 쌓으며 시간을 보냈다.
정부는 내년부터 청년들의 주거 비용을 돕는 제도를 넓히겠다고 밝혔다.
눈이 많이 내린 날에는 버스가 늦게 오므로 일찍 집을 나서는 것이 좋다.
"""

MIXED = """이번 주 회의는 Zoom 대신 사무실 3층 회의실에서 열립니다.
보고서는 PDF 파일로 저장한 뒤 report@example.com 으로 보내 주세요.
새 버전 2.4 에서는 OCR 속도가 두 배 가까이 빨라졌습니다.
서울 지사의 Kim 팀장이 Project Alpha 일정을 다시 정리했습니다.
Linux 와 macOS 에서 같은 결과가 나오는지 꼭 확인해 주십시오.
주문 번호 A-1024 의 배송은 금요일 오후에 시작됩니다.
"""

ENGLISH = """The quarterly report was printed on Monday and scanned again on Tuesday.
Every page of the document keeps its text, its layout and its page numbers.
Please check the figures in table three before the meeting on Friday.
Our office will be closed during the holidays from the 24th to the 2nd.
The new printer driver sends each job to the desktop application directly.
A careful reader will notice that the margins are wider on the left side.
Shipping costs are included in the price for orders above fifty dollars.
The library opens at nine in the morning and closes at six in the evening.
"""

SHORT_KOREAN = """문서를 인쇄하기 전에 미리 보기로 확인하세요.
글자가 선명하게 나오는지 살펴봅니다.
감사합니다.
"""
