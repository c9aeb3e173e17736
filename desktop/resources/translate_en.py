#!/usr/bin/env python3
"""Fills benchmark_en_US.ts with the English texts below (after lupdate has added
new sources). Sources without an entry stay unfinished and show in Chinese."""
import re
import sys
from xml.sax.saxutils import escape, unescape

EN = {
    '本次结果未能保存到本地数据库（%1），也无法暂存到其他位置。':
        'This result could not be saved in the local database (%1), and could not be kept anywhere else.',
    '本次结果未能保存到本地数据库（%1）。已暂存到 %2，下次启动时保存。':
        'This result could not be saved in the local database (%1). It is kept in %2 and saved at the next start.',
    '关于我们': 'About us',
    '沃力克AI大模型评测': 'VORLIX AI Model Benchmark',
    '沃力克AI大模型评测 (Beta版)': 'VORLIX AI Model Benchmark (Beta)',
    '当前版本:': 'Current version:',
    '使用猎户星空大模型 网信算备 110107894161401240013 号\n使用通义千问大模型 网信算备 330110507206401230035 号':
        'Uses the OrionStar model, filing no. 110107894161401240013\nUses the QianWen model, filing no. 330110507206401230035',
    '沃力克官网': 'VORLIX website',
    '用户协议': 'User agreement',
    '隐私政策': 'Privacy policy',
    'Copyright © 沃力克科技 版权所有': 'Copyright © VORLIX Technology. All rights reserved.',
    '正在测试GPU': 'Testing the GPU',
    '正在测试CPU': 'Testing the CPU',
    '联系我们': 'Contact us',
    '沃力克AI大模型评测官方交流群': 'Official VORLIX AI Model Benchmark community',
    'QQ交流群：': 'QQ group: ',
    '正在测试，退出应用则停止测试，请确认是否退出？': 'A test is running. Quitting stops the test. Quit anyway?',
    '大模型资源包下载中，退出应用将停止下载\n（下次启动可继续），请确认是否退出？':
        'A model package is downloading. Quitting stops the download\n(it continues at the next start). Quit anyway?',
    '是': 'Yes',
    '否': 'No',
    ' (不支持)': ' (not supported)',
    '(不支持)': '(not supported)',
    '%1 (不支持)': '%1 (not supported)',
    '预计占用%1空间': 'Needs about %1 of disk space',
    '(推荐)': '(recommended)',
    '本地大模型性能评测': 'Local AI model benchmark',
    '测一测您的电脑运行AI大模型的速度与质量': 'How fast and how well does your PC run a large language model?',
    '开始测试': 'Start test',
    '开始下载': 'Download',
    '选择测试设备': 'Choose the devices to test',
    '  GPU ': '  GPU ',
    '  CPU ': '  CPU ',
    '返回首页': 'Home',
    '正在检测内存资源...': 'Checking memory resources...',
    '停止检测': 'Stop check',
    '内存不足，无法进行测试': 'Not enough memory to run the test',
    '由于AI性能评测对内存资源的需求较高，为确保测试的准确性和稳定性，\n请关闭不必要的后台应用程序以释放内存，或重启电脑清理临时内存占用。':
        'The AI benchmark needs a lot of memory. For accurate and stable results,\nplease close background applications to free memory, or restart the PC.',
    '+新建会话': '+ New chat',
    '猎户星空大模型': 'OrionStar',
    '36%': '36%',
    '停止测试': 'Stop test',
    '暂无结果': 'No result',
    '*测试说明': '*About the test',
    '重新测试': 'Test again',
    '返回': 'Back',
    '下载大模型资源包': 'Download model package',
    '通义千问大模型（推荐）': 'QianWen model (recommended)',
    '约占用8,.8G空间': 'About 8.8G of disk space',
    '约占用%1空间': 'About %1 of disk space',
    '猎户星空大模型（推荐）': 'OrionStar model (recommended)',
    '下载慢/无法下载？': 'Slow or failing download?',
    '正在下载大模型资源包...': 'Downloading the model package...',
    '剩余时间：0000:00:00': 'Time left: 0000:00:00',
    '剩余时间：%1': 'Time left: %1',
    '暂停下载': 'Pause',
    '继续下载': 'Resume',
    '已暂停下载': 'Download paused',
    '下载失败': 'Download failed',
    '请检查网络连接或存储空间': 'Please check the network connection or the free disk space',
    '重新下载': 'Download again',
    '下载完成': 'Download complete',
    '正在较验文件...': 'Verifying the file...',
    '很抱歉，您的硬件配置无法进行测试！': 'Sorry, your hardware cannot run this test!',
    '请同时支持：\n1、Windows10及以上操作系统\n2、硬盘可用空间≥10GB\n3、CPU最低支持AVX2\n4、内存≥8GB':
        'Requirements:\n1. Windows 10 or later\n2. At least 10GB of free disk space\n3. A CPU with AVX2 or better\n4. At least 8GB of memory',
    '退出': 'Quit',
    '关于GPU-AI测试': 'About the GPU AI test',
    'GPU-AI测试在显卡上运行大模型，依次回答一组固定的评测题目，综合加载时间、生成速度和回答质量给出GPU得分。':
        'The GPU AI test runs the model on the graphics card through a fixed set of benchmark questions; load time, generation speed and answer quality make up the GPU score.',
    'OpenCL': 'OpenCL',
    '通用的GPU计算接口，适用于大多数独立显卡和集成显卡。': 'A general GPU compute interface for most discrete and integrated graphics cards.',
    'CUDA': 'CUDA',
    'NVIDIA显卡的计算平台，在支持的显卡上优先使用，通常速度更快。': 'The compute platform of NVIDIA cards; used first where supported and usually faster.',
    '注意：仅测试系统的主显卡。': 'Note: only the primary graphics card is tested.',
    '测试要求：已安装支持OpenCL或CUDA的显卡驱动；14B模型需要12GB显存，7B模型需要6GB显存。':
        'Requirements: a graphics driver with OpenCL or CUDA support; 12GB of GPU memory for the 14B model, 6GB for the 7B model.',
    '关于CPU-AI测试': 'About the CPU AI test',
    'CPU-AI测试在处理器上运行同一组题目，给出CPU得分。': 'The CPU AI test runs the same questions on the processor and gives the CPU score.',
    'AVX2': 'AVX2',
    '大多数近年处理器都支持的向量指令集。': 'The vector instruction set of most recent processors.',
    'AVX512': 'AVX512',
    '较新的高端处理器支持的更宽的向量指令集。': 'The wider vector instruction set of newer high-end processors.',
    '注意：仅显示所支持的最高指令集的得分。': 'Note: only the score of the highest supported instruction set is shown.',
    '测试要求：CPU最低支持AVX2；14B模型需要16GB内存，7B模型需要8GB内存。':
        'Requirements: a CPU with AVX2 or better; 16GB of memory for the 14B model, 8GB for the 7B model.',
    '关于结果页的速度': 'About the speed on the result page',
    '结果页的“速度: xx tokens/s”综合了提示词处理与文本生成两部分的token数量和耗时，既不是单独的提示词处理速度，也不是单独的生成速度。':
        'The "Speed: xx tokens/s" figure combines the token counts and times of prompt processing and generation; it is neither of the two alone.',
    '本次测试采用通义千问大模型 7B': 'This test used the QianWen 7B model',
    '本次测试采用猎户星空大模型 14B': 'This test used the OrionStar 14B model',
    '设备名称': 'Device name',
    '未选择或不支持此测试': 'Not selected or not supported',
    '速度: 0 tokens/s': 'Speed: 0 tokens/s',
    '速度: %1 tokens/s': 'Speed: %1 tokens/s',
    '显存不足': 'Not enough GPU memory',
    '内存不足': 'Not enough memory',
    '测试异常中断': 'The test stopped abnormally',
    '显卡未参与计算': 'The GPU did not take part in the computation',
    '0': '0',
    '(AVX2)': '(AVX2)',
    '未识别': 'Not recognised',
    '缺少必要的硬件支持': 'Required hardware support is missing',
    '检查更新': 'Check for updates',
    '问题反馈': 'Feedback',
    '正在检测新版本...': 'Checking for a new version...',
    '已经是最新版本': 'You have the latest version',
    '当前版本号：%1': 'Current version: %1',
    '我知道了': 'OK',
    '现在更新': 'Update now',
    '立即安装新版本': 'Install the new version',
    '安装过程将退出，安装完成后请重启': 'The program closes during installation; please start it again afterwards',
    '正在下载新版本...': 'Downloading the new version...',
    '大模型(通义千问 7B )下载': 'Model download (QianWen 7B)',
    '大模型(猎户星空 14B )下载': 'Model download (OrionStar 14B)',
    '将资源包放在如下目录中': 'Put the model package into this folder',
    '打开目录': 'Open folder',
    '迅雷云盘下载': 'XunLei cloud drive',
    '百度网盘下载': 'Baidu cloud drive',
    '浏览器下载': 'Download in the browser',
    '通义千问大模型': 'QianWen',
    # Run history, comparison, charts and what this PC can run
    '历史记录': 'History',
    '约 %1 t/s（估计）': 'about %1 t/s (estimate)',
    '流畅对话': 'fluent chat',
    '可用': 'usable',
    '较慢': 'slow',
    '%1 可运行：%2': '%1 can run: %2',
    '内存 %1': 'memory %1',
    '需 %1': 'needs %1',
    '分数': 'Score',
    '生成速度 (t/s)': 'Generation (t/s)',
    '提示速度 (t/s)': 'Prompt (t/s)',
    '首字时间 (ms)': 'First token (ms)',
    '加载时间 (ms)': 'Load time (ms)',
    '通义千问 7B': 'QianWen 7B',
    '%1（自定义模型）': '%1 (custom model)',
    '未知文件': 'unknown file',
    '猎户星空 14B': 'OrionStar 14B',
    '日期': 'Date',
    '模型': 'Model',
    '设备': 'Devices',
    '总分': 'Score',
    'GPU 分数 · 生成速度': 'GPU score · generation',
    'CPU 分数 · 生成速度': 'CPU score · generation',
    '各设备分数变化': 'Score of each device over time',
    '生成与提示速度对比 (t/s)': 'Generation and prompt rate (t/s)',
    '生成': 'gen.',
    '提示': 'prompt',
    '导出 CSV': 'Export CSV',
    '导出图表': 'Export chart',
    '暂无历史记录\n完成一次测试后，结果会保存在这里': 'No test runs yet\nFinished tests are kept here',
    '查看结果': 'Show result',
    '删除': 'Delete',
    '只有一次测试：再测一次即可看到分数的变化。单击一行可查看该次结果。':
        'Only one test so far: test again to see how the score changes. Click a row to see that result.',
    '单击选择一次测试查看结果；再选一次，即可并排对比两次测试。':
        'Click a test to see its result; choose a second one to compare the two side by side.',
    '项目': 'Figure',
    '变化': 'Change',
    '对比 %1 与 %2：变化以较早的一次为基准，蓝色为更好，红色为更差。':
        'Comparing %1 with %2: changes are relative to the earlier run; blue is better, red is worse.',
    '图表无法生成': 'The chart could not be drawn',
    '已导出：%1': 'Exported: %1',
    '导出失败：%1': 'Export failed: %1',
    '确定删除所选的测试记录吗？删除后无法恢复。': 'Delete the selected test runs? This cannot be undone.',
    '生成 %1 t/s · 提示 %2 t/s · 首字 %3 ms': 'Generation %1 t/s · Prompt %2 t/s · First token %3 ms',
}


def fill(text):
    def one(m):
        source = unescape(m.group(2), {'&apos;': "'", '&quot;': '"'})
        english = EN.get(source)
        if english is None:
            return m.group(0)
        return m.group(1) + '<translation>' + escape(english) + '</translation>'
    return re.sub(r'(<source>(.*?)</source>\s*(?:<comment>.*?</comment>\s*)?)<translation[^>]*>.*?</translation>',
                  one, text, flags=re.S)


if __name__ == '__main__':
    path = sys.argv[1]
    with open(path, encoding='utf-8') as f:
        text = f.read()
    with open(path, 'w', encoding='utf-8') as f:
        f.write(fill(text))
